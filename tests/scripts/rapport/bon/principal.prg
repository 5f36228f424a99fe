&& Le bon dessiné par etat_bon.prg : une zone « ligne » par article, le total
&& calculé par le programme dans la zone « total ».

&& Un texte passé à une commande s'écrit entre apostrophes, chaque ' écrit
&& '\'' : aucun nom de fichier, quoi qu'il contienne, ne change la commande.
fonction entreapostrophes(texte)
  retourner "'" .. remplacertexte(texte, "'", "'\\''") .. "'"
finfonction

dossier = systeme.nomtemporaire()
systeme.supprimer(dossier)
r = rapport.debut(dossier .. "/bon.pdf", "bon")
r.entete("entete", {numero = "B-17"})
articles = {{"Vis", 12.5}, {"Écrous", 1234.25}}
total = 0
pour chaque a dans articles
  r.ajoute("ligne", {article = a[1], prix = a[2]})
  total = total + a[2]
finpour
r.ajoute("total", {total = total})
chemin = r.fin()
? systeme.capturer("pdftotext " .. entreapostrophes(chemin) .. " - | grep -a .").sortie
systeme.supprimer(dossier)
