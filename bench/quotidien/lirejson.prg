&& json.lire d'un document de 20 Mo (donnees.json, fait par generer.py).
d = json.lire('donnees.json')
total = 0
actifs = 0
pour i = 1 a #d
 total += d[i].montant
 si d[i].actif
  actifs += 1
 finsi
finpour
? chaine(#d) + ' ' + total + ' ' + actifs + ' ' + d[#d].nom + ' ' + d[#d].notes[3]
