&& CSV read from texts (line ends, quotes, separators, header, numbers)
&& and written back (quoting, header, CR LF), then through a file.
procedure montre(lignes)
  pour chaque ligne dans lignes
    pour chaque k, v dans ligne
      ?? k .. "=" .. v .. "(" .. type(v) .. ")", ""
    finpour
    ? ""
  finpour
finprocedure
procedure crlf(texte)
  retourner remplacertexte(texte, "\r\n", "|")
finprocedure
montre(csv.analyser("a,b\r\n1,2\n\n3,x"))
montre(csv.analyser("a,b\r\n1,2\n\n3,x", {convertir = faux}))
montre(csv.analyser("1,5;;\"x;\"\"y\r\nz\";", {sep = ";"}))
t = csv.analyser("nom;âge\nLuc;30;en plus\n", {sep = ";", entete = vrai})
? #t, joindre(t.entete, "+"), t[1].nom, t[1]["ÂGE"], t[1][3]
essayer
  x = csv.analyser("a,\"bc")
capturer e
  ? e
finessayer
essayer
  x = csv.analyser("\"ab\"x,c")
capturer e
  ? e
finessayer
? crlf(csv.encoder({{1, "a,b"}, {2, "x"}, {"q\"r", "", 2.5}}))
? crlf(csv.encoder({{nom = "Luc", age = 30}, {age = 2}}, {entete = {"nom", "age"}, sep = "; "}))
? crlf(csv.encoder({{nom = "Luc"}}, {entete = vrai})), crlf(csv.encoder({}))
essayer
  x = csv.encoder({"texte"})
capturer e
  ? e
finessayer
chemin = systeme.nomtemporaire()
? csv.ecrire(chemin, {{a = "x\ny", b = 1}}, {entete = {"a", "b"}}), crlf(fichier.lire(chemin))
montre(csv.lire(chemin, {entete = vrai}))
&& Lignes données en listes : écrites dans l'ordre sous l'en-tête donné.
? csv.ecrire(chemin, {{"A1", 4}, {"B2", 12}, {"C3", 0, "hors en-tête"}}, {entete = {"ref", "q"}, sep = ";"})
? crlf(fichier.lire(chemin))
&& Une marque d'ordre des octets en tête de fichier n'est pas dans le premier nom.
fichier.ecrire(chemin, car(65279) .. "ref;q\r\nA1;4\r\n")
t = csv.lire(chemin, {sep = ";", entete = vrai})
? t.entete[1], #t.entete[1], t[1].ref, t[1].q
&& Un guillemet jamais fermé : la ligne et la colonne où il s'ouvre.
fichier.ecrire(chemin, "ref,q\nA1,\"4\nB2,5\nC3,6\n")
essayer
  x = csv.lire(chemin)
capturer e
  ? e
finessayer
systeme.supprimer(chemin)
