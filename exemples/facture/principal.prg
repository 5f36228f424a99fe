&& Un petit devis en console, calculé par un projet de deux fichiers.
&& Les procédures de facture.prg sont connues ici sans rien importer.

? "Varno+ : devis"
? ""

articles = {}
articles[1] = {nom = "Clavier", prix = 45, quantite = 2}
articles[2] = {nom = "Souris", prix = 19.5, quantite = 3}
articles[3] = {nom = "Écran", prix = 189, quantite = 1}

total = 0
pour chaque i, a dans articles
  ligne(a.nom, a.quantite, a.prix)
  total = total + montant(a.quantite, a.prix)
suivant

preparerStock(articles)
pour chaque i, a dans articles
 sortirDuStock(a.nom, a.quantite)
suivant
afficherStock()

? ""
? "Total hors taxe :", total
? "TVA 20 % :", tva(total)
? "Total TTC :", total + tva(total)

parametres premier
si premier <> nul
  ? ""
  ? "Premier argument reçu :", premier
finsi
