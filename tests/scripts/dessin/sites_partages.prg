&& One field read and one method call site fed in turn with objects of two
&& classes, a table with __index and an image whose class metatable the
&& program changes between two passes: each pass reads what the receiver
&& of that pass holds, never what the site met before.
fonction largeurDe(o)
 retourner o.largeur
finfonction

fonction pixelDe(o)
 retourner o:pixel(0, 0)
finfonction

fonction pixelDeTable(soi, x, y)
 retourner "table"
finfonction

fonction lecture(o, k)
 retourner "lu " + k
finfonction

fonction essai()
 local img = dessin.image(3, 2)
 local toile = dessin.toile(7, 5)
 local simili = {}
 fixermetatable(simili, {__index = {largeur = 11, pixel = @pixelDeTable}})
 pour i = 1 a 3
  ? largeurDe(img), largeurDe(toile), largeurDe(simili), pixelDe(img).r, pixelDe(simili)
 finpour
 essayer
  pixelDe(toile)
 capturer e
  ? e
 finessayer
 && Names in any case, a name of nothing, a key that is no text.
 ? img.LarGeur, img.HAUTEUR, img.inconnu, img[1], toile.hauteur
 && The class's __index replaced by a function, then put back: the same
 && sites follow both changes.
 local mt = obtenirmetatable(img)
 local avant = mt.__index
 mt.__index = @lecture
 ? largeurDe(img), pixelDe(simili)
 essayer
  pixelDe(img)
 capturer e
  ? e
 finessayer
 ? largeurDe(toile)
 mt.__index = avant
 ? largeurDe(img), pixelDe(img).g, largeurDe(toile)
finfonction

essai()
