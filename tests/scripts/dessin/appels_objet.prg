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
 img = nul
 ? img = nul
 ? 7 % 3, (-7) % 3, 7 % (-3), (-7) % (-3), 2.5 % 2
finfonction

essai()
