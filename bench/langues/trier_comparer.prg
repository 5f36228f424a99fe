&& Trie avec trier et une procédure de comparaison 200 000 enregistrements
&& {cle, rang} sur leur clef pseudo-aléatoire (générateur congruentiel, le
&& même dans les trois langages).
fonction avant(a, b)
 retourner a.cle < b.cle
finfonction

fonction trierEnregistrements(n)
 local t = {}
 local x = 42
 pour i = 1 a n
  x = (x * 1103515245 + 12345) % 2147483648
  t[i] = {cle = x, rang = i}
 finpour
 trier(t, @avant)
 retourner chaine(t[1].cle) + ' ' + t[n / 2].cle + ' ' + t[n].cle
finfonction

? trierEnregistrements(200000)
