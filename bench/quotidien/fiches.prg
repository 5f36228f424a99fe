&& 300 000 fiches {id, nom, montant} dans une table : 5 passes de lecture,
&& 1 passe d'écriture.
fonction fiches(n)
 local t = {}
 pour i = 1 a n
  t[i] = {id = i, nom = 'client' + (i % 1000), montant = (i * 7) % 1000}
 finpour
 local total = 0
 pour passe = 1 a 5
  pour i = 1 a n
   total += t[i].montant
  finpour
 finpour
 pour i = 1 a n
  t[i].montant = t[i].montant + 1
 finpour
 retourner chaine(total) + ' ' + t[n].nom + ' ' + t[n].montant
finfonction

? fiches(300000)
