&& varno.verifier with a project folder made here: names of every .prg
&& file of the tree count as defined (sub-folder, X.PRG); symbolic links
&& are not followed, an unreadable file is skipped, other files ignored.
base = systeme.nomtemporaire()
systeme.supprimer(base)
projet = base .. "/projet"
fichier.creerdossier(projet .. "/sous/bas")
fichier.creerdossier(base .. "/dehors")
fichier.ecrire(projet .. "/a.prg", "procedure Calcul(a, b)\nfinprocedure\n")
fichier.ecrire(projet .. "/sous/bas/X.PRG", "fonction profonde()\nfinfonction\n")
fichier.ecrire(projet .. "/notes.txt", "procedure ignoree()\n")
fichier.ecrire(projet .. "/sous/ferme.prg", "procedure fermee()\n")
fichier.ecrire(base .. "/dehors/lointaine.prg", "procedure lointaine()\n")
systeme.executer("chmod 000 '" .. projet .. "/sous/ferme.prg'")
systeme.executer("cd '" .. projet .. "' && ln -s ../../dehors sous/lien && ln -s ../dehors/lointaine.prg lien.prg && ln -s .. sous/boucle && ln -s / racine")
texte = "calcul(1)\nprofonde()\nignoree()\nlointaine()\n"
pour chaque p dans varno.verifier(texte)
  ? p.ligne, p.genre
finpour
? "--"
pour chaque p dans varno.verifier(texte, {projet = projet})
  ? p.ligne, p.genre, p.message
finpour
? "--"
? #varno.verifier(texte, {projet = projet .. "/absent"}), #varno.verifier(texte, {projet = ""})
systeme.executer("rm -rf '" .. base .. "'")
