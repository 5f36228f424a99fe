&& A file written, read back in several ways, then removed.
chemin = systeme.nomtemporaire()
f = es.ouvrir(chemin, "e")
f:ecrire("un\r\n", 2, "\n", 3.5):ecrire("\n")
f:fermer()
? es.type(f)
f = es.ouvrir(chemin)
? f:lire(), f:lire("n") + 1, f:lire("L") = "3.5\n", f:lire() = nul, f:lire("t") = ""
? f:position("debut", 1), f:lire(2), f:position("fin")
f:fermer()
pour chaque l dans es.lignes(chemin)
  es.ecrire(l, ";")
finpour
? ""
essayer
  f:fermer()
capturer e
  ? e
finessayer
? systeme.supprimer(chemin)
essayer
  f = es.ouvrir(chemin)
capturer e
  ? e = chemin .. " : impossible d'ouvrir le fichier"
finessayer
