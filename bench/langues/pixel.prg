&& 10^6 appels img:pixel(x, y) et 10^6 lectures de img.largeur sur une image
&& de dessin (la classe de script image : __index de la métatable de classe).
fonction mesurer(n)
 local img = dessin.image(12288, 1)
 local vus = 0
 local somme = 0
 pour i = 1 a n
  si img:pixel(i % 12288, 0) <> nul
   vus += 1
  finsi
  somme += img.largeur
 finpour
 retourner vus + somme
finfonction

? mesurer(1000000)
