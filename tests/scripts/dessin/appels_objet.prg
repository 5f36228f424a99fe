&& Method calls and field reads on an object held in a local: failures in
&& the arguments and inside the method leave the object whole; the remainder
&& and nil comparisons of the loop's fast paths.
fonction echoue()
 erreur("argument refusé")
finfonction

fonction essai()
 local img = dessin.image(4, 3)
 local ratees = 0
 pour i = 1 a 1000
  essayer
   img:pixel(echoue(), 0)
  capturer e
   ratees += 1
  finessayer
  essayer
   img:pixel("x", 0)
  capturer e
   ratees += 1
  finessayer
 finpour
 ? ratees
 essayer
  img:pixel("x", 0)
 capturer e
  ? e
 finessayer
 local p = img:pixel(1, 1)
 ? p.r, p.g, p.b, img.largeur, img.hauteur
 ? img:pixel(4, 0) = nul, img:pixel(3, 2) <> nul, nul = nul, 0 <> nul
 ? dessin.image(5, 2).largeur, dessin.image(6, 1):pixel(5, 0).g
 && Records dropped and made again, by the program or by pixel: each one
 && reads as new, whatever was done to the one before.
 local t = {r = 9, g = 8, b = 7}
 t = nul
 local q = img:pixel(0, 0)
 ? q.r, q.g, q.b
 q.r = 1
 q.x = 2
 q = nul
 q = img:pixel(0, 0)
 ? q.r, q.g, q.b, q.x
 q = nul
 img:fixerpixel(0, 0, {10, 20, 30})
 q = img:pixel(0, 0)
 local q2 = img:pixel(0, 0)
 q.g = nul
 ? q.r, q.g, q.b, q2.g, q = q2
 img = nul
 ? img = nul
 ? 7 % 3, (-7) % 3, 7 % (-3), (-7) % (-3), 2.5 % 2
finfonction

essai()
