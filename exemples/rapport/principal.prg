&& Une facture PDF dessinée avec l'éditeur d'états (etat_facture.prg) :
&& un logo en en-tête, une ligne par article, et les totaux HT, TVA et TTC
&& calculés par le programme. Le PDF s'écrit à côté du programme.

articles = {
 {designation = "Clavier mécanique", quantite = 2, prix = 45},
 {designation = "Souris sans fil", quantite = 3, prix = 19.5},
 {designation = "Écran 27 pouces", quantite = 1, prix = 189},
 {designation = "Câble USB-C (2 m)", quantite = 4, prix = 8.9},
 {designation = "Installation sur site", quantite = 1, prix = 60}
}

dossier = systeme.dossierprogramme()
logo = ecrireLogo(dossier .. "/logo.png")

r = rapport.debut(dossier .. "/facture.pdf", "facture")
r:entete("entete", {logo = logo, numero = "2025-0042", jour = "15/12/2025", client = "Boulangerie Martin"})
ht = 0
pour chaque i, a dans articles
 total = a.quantite * a.prix
 ht = ht + total
 r:ajoute("ligne", {designation = a.designation, quantite = a.quantite, prix = a.prix, total = total})
finpour
tva = arrondi(ht * 0.2, 2)
r:ajoute("totaux", {ht = ht, tva = tva, ttc = ht + tva})
chemin = r:fin()

? "Facture écrite :", chemin
? "Pages :", r:nombrepages()
? "Total TTC :", ht + tva
