&& One method call site fed in turn with objects of two classes that both
&& have a method of that name: each call runs the method of its own
&& receiver's class, never the one the site called before. Then method calls
&& whose arguments are method calls on the same object, or come back
&& through the same call site: each call's receiver and arguments stay its
&& own.
fonction sauver(o, chemin)
 retourner o:enregistrer(chemin)
finfonction

fonction profond(img, n)
 si n = 0
  retourner 1
 finsi
 retourner img:pixel(profond(img, n - 1) % 4, n).r
finfonction

fonction essai()
 local img = dessin.image(2, 2)
 local son = audio.nouveau(8000)
 son:silence(0.5)
 local base = systeme.nomtemporaire()
 local cheminImage = base + ".ppm"
 local cheminSon = base + ".wav"
 pour i = 1 a 3
  ? sauver(img, cheminImage) = cheminImage, sauver(son, cheminSon) = cheminSon
 finpour
 local infos = audio.infos(cheminSon)
 ? infos.frequence, infos.canaux
 fichier.supprimer(cheminImage)
 fichier.supprimer(cheminSon)
 fichier.supprimer(base)

 img:fixerpixel(1, 1, {r = 10, g = 20, b = 30})
 img:fixerpixel(0, 0, img:pixel(1, 1))
 img:fixerpixel(img:pixel(1, 1).r % 2, img:pixel(1, 1).r % 2 + 1, img:pixel(0, 0))
 local p = img:pixel(0, 1)
 ? p.r, p.g, p.b
 && Red 10 x + y: each level reads the pixel its inner level chose.
 local grand = dessin.image(4, 4)
 pour x = 0 a 3
  pour y = 0 a 3
   grand:fixerpixel(x, y, {r = 10 * x + y, g = 0, b = 0})
  finpour
 finpour
 ? profond(grand, 1), profond(grand, 2), profond(grand, 3)
finfonction

essai()
