&& Trie avec trier une liste de 200 000 textes pseudo-aléatoires (générateur
&& congruentiel, le même dans les trois langages). Avec PREPARATION_SEULE
&& dans l'environnement, la liste faite seulement.
fonction trierTextes(n)
 local t = {}
 local x = 42
 pour i = 1 a n
  x = (x * 1103515245 + 12345) % 2147483648
  t[i] = 'cle' + x
 finpour
 si systeme.env("PREPARATION_SEULE") <> nul
  retourner 'preparation'
 finsi
 trier(t)
 retourner t[1] + ' ' + t[n / 2] + ' ' + t[n]
finfonction

? trierTextes(200000)
