&& Un nom de fichier qui porte ', ;, $() et un saut de ligne, passé à une
&& commande comme le montre l'exemple de l'état « bon » : entre apostrophes,
&& chaque ' écrit '\''. La commande ouvre ce fichier-là, et rien d'autre ne
&& s'exécute (aucune marque n'est posée).
fonction entreapostrophes(texte)
 retourner "'" .. remplacertexte(texte, "'", "'\\''") .. "'"
finfonction

fonction ETAT_NOM()
 retourner [[{"etat": "nom", "zones": [
  {"name": "ligne", "height": 7, "items": [
   {"kind": "texte", "name": "t", "x": 0, "y": 0, "w": 100, "h": 7, "props": {"texte": "{LIBELLE}"}}]}]}]]
finfonction

dossier = systeme.nomtemporaire()
systeme.supprimer(dossier)
marque = dossier .. "/marque"
nom = "l'été' ; touch " .. marque .. " ; '$(touch " .. marque .. ")\n`touch " .. marque .. "`.pdf"
r = rapport.debut(dossier .. "/" .. nom, "nom")
r.ajoute("ligne", {libelle = "ouvert"})
chemin = r.fin()
? chemin == dossier .. "/" .. nom
? systeme.capturer("pdftotext " .. entreapostrophes(chemin) .. " - | grep -a .").sortie
? fichier.existe(marque)
systeme.supprimer(chemin)
systeme.supprimer(dossier)
