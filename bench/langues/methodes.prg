&& 3 * 10^6 appels de méthode trouvée par __index dans la métatable.
Compteur = {}

procedure avancer(self, pas)
 self.total += pas
finprocedure
Compteur:procedure avancer

fonction nouveauCompteur()
 local c = {total = 0}
 fixermetatable c, {__index = Compteur}
 retourner c
finfonction

fonction mesurer(n)
 local c = nouveauCompteur()
 pour i = 1 a n
  c:avancer(i)
 finpour
 retourner c.total
finfonction

? mesurer(3000000)
