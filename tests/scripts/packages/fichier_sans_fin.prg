&& Reading a file that never ends (a device) stops at the longest text with
&& an error the program can catch, whichever reader asks; a regular file
&& still reads whole.
essayer
  x = fichier.lire("/dev/zero")
capturer e
  ? e
finessayer
essayer
  x = fichier.lignes("/dev/zero")
capturer e
  ? e
finessayer
essayer
  x = json.lire("/dev/zero")
capturer e
  ? e
finessayer
essayer
  x = csv.lire("/dev/zero")
capturer e
  ? e
finessayer
chemin = systeme.nomtemporaire()
fichier.ecrire(chemin, "deux\nlignes\n")
? #fichier.lignes(chemin)
fichier.supprimer(chemin)
