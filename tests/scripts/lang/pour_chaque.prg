&& « pour chaque » sur une table que seule la boucle tient (faite par
&& l'expression même de la boucle) et sur une table partagée : les mêmes
&& paires, dans le même ordre, quoi que fasse le corps.
fonction melange()
 local t = {'a', 'b', 'c'}
 t.x = 10
 t.y = 20
 retourner t
finfonction

&& Seule la boucle tient la table : liste puis clefs, valeurs reprises.
pour chaque k, v dans melange()
 ? k, v
finpour
pour chaque v dans decouper('un,deux,,trois', ',')
 ?? '[' + v + ']'
finpour
?

&& Sortir et retourner au milieu d'une table tenue par la seule boucle.
fonction premierLong(s)
 pour chaque m dans decouper(s, ' ')
  si longueur(m) > 3
   retourner m
  finsi
 finpour
 retourner nul
finfonction
? premierLong('le chat dort bien')
pour chaque m dans decouper('a b c d', ' ')
 si m = 'c'
  sortir
 finsi
 ?? m
finpour
?

&& Une table partagée que le corps agrandit : seules les paires d'avant
&& la boucle sont vues, et la table garde ses valeurs.
local partagee = melange()
local n = 0
pour chaque k, v dans partagee
 partagee[k + '!'] = v
 n += 1
finpour
? n, partagee[1], partagee.x, partagee['1!'], partagee['X!'], partagee['a!'] = nul
