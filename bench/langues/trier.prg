&& Trie avec trier une liste de 10^6 nombres pseudo-aléatoires (générateur
&& congruentiel, le même dans les trois langages).
fonction trierNombres(n)
 local t = {}
 local x = 42
 pour i = 1 a n
  x = (x * 1103515245 + 12345) % 2147483648
  t[i] = x
 finpour
 trier(t)
 retourner chaine(t[1]) + ' ' + t[n / 2] + ' ' + t[n]
finfonction

? trierNombres(1000000)
