&& += et -= sur des champs d'une table, la droite étant une locale ou un
&& littéral : entiers (débordement compris), réels, clef calculée, champ
&& absent, texte ; puis un champ cumulé dans une méthode appelée en boucle.
Compteur = {}

procedure avancer(self, pas)
 self.total += pas
finprocedure
Compteur:procedure avancer

procedure essai
 local t = {n = 5, r = 1.5, m = 9223372036854775807, s = 'a'}
 local deux = 2, dix = 10, demi = 0.5
 t.n += deux
 t.n -= dix
 ? t.n
 t.r += 1
 t.r -= deux
 ? t.r
 t.n += demi
 ? t.n
 t.m += 1
 ? t.m
 local k = 'N'
 t[k] += dix
 ? t.n
 essayer
  t.absent += deux
 capturer e
  ? e
 finessayer
 essayer
  t.s -= deux
 capturer e
  ? e
 finessayer
 local c = {total = 0}
 fixermetatable c, {__index = Compteur}
 pour i = 1 a 1000
  c:avancer(i)
 finpour
 ? c.total
 retourner c.total
finprocedure

? essai()
