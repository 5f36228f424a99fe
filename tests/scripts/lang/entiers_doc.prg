&& Les entiers ont 64 bits : + - * et la négation reviennent à l'autre bout
&& sans erreur quand le résultat dépasse. 25! en entiers est faux.
f = 1
pour i = 1 a 25
 f = f * i
suivant
? f
? 9223372036854775807 + 1, -(-9223372036854775807 - 1)
&& Un réel ne revient pas : commencer le calcul par un réel (1.0) garde
&& chaque produit en réel, arrondi mais de la bonne grandeur.
r = 1.0
pour i = 1 a 25
 r = r * i
suivant
? r
&& La division et le modulo, eux, ne débordent pas : 7 / 2 donne un réel.
? 7 / 2, 6 / 3, -7 % 3
