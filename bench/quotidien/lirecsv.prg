&& csv.lire de 200 000 lignes sous un en-tête (donnees.csv, fait par
&& generer.py), les valeurs gardées en texte.
t = csv.lire('donnees.csv', {entete = vrai, convertir = faux})
total = 0
pour i = 1 a #t
 total += entier(t[i].montant)
finpour
? chaine(#t) + ' ' + total + ' ' + t[#t].nom + ' ' + t[#t].commentaire
