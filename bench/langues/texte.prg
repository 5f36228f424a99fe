&& Texte : des lignes faites par concaténation dans une boucle, jointes,
&& redécoupées en mots, puis les mots comptés dans une table à clefs texte.
fonction compte(n)
 local lignes = {}
 pour i = 1 a n
  local ligne = ''
  pour j = 1 a 10
   ligne = ligne + 'mot' + ((i * j) % 997) + ' '
  finpour
  lignes[i] = ligne
 finpour
 local compte = {}
 local distincts = 0
 pour chaque m dans decouper(joindre(lignes, ''), ' ')
  si m <> ''
   si compte[m] = nul
    compte[m] = 1
    distincts += 1
   sinon
    compte[m] += 1
   finsi
  finsi
 finpour
 retourner chaine(distincts) + ' ' + compte['mot0'] + ' ' + compte['mot996']
finfonction

? compte(100000)
