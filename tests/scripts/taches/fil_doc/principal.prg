&& Un fil sur un fichier du projet : ses arguments arrivent en textes, une
&& table envoyée par f:envoyer arrive en table.
f = fil.demarrer("travail/somme.prg", 3, {1, 2})
f:envoyer({nom = "lot", valeurs = {4, 5, 6}})
r = f:recevoir(10)
? r.nom, r.somme
f:joindre()
