&& Compte 10^6 mots (5 000 distincts, tirés par un générateur congruentiel)
&& dans une table à clefs texte.
fonction compterMots(n)
 local mots = {}
 pour i = 1 a 5000
  mots[i] = 'mot' + i
 finpour
 local compte = {}
 local distincts = 0
 local x = 42
 pour i = 1 a n
  x = (x * 1103515245 + 12345) % 2147483648
  local m = mots[(x % 5000) + 1]
  si compte[m] = nul
   compte[m] = 1
   distincts += 1
  sinon
   compte[m] += 1
  finsi
 finpour
 retourner chaine(distincts) + ' ' + compte['mot1'] + ' ' + compte['mot5000']
finfonction

? compterMots(1000000)
