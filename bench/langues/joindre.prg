&& Construit une table de 10^6 textes puis les joint en un seul texte.
fonction construire(n)
 local t = {}
 pour i = 1 a n
  t[i] = 'n' + i
 finpour
 retourner joindre(t, ',')
finfonction

? longueur(construire(1000000))
