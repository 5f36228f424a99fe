&& Un texte fait pièce à pièce : s = s + texte(i) + ',' 20 000 fois.
fonction construire(n)
 local s = ''
 pour i = 1 a n
  s = s + chaine(i) + ','
 finpour
 retourner chaine(#s) + ' ' + droite(s, 7)
finfonction

? construire(20000)
