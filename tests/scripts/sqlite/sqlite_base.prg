&& A database file written, read back through a second connection, and
&& the forms that rows, counts and errors take for a program.
chemin = systeme.nomtemporaire()
db = sqlite.ouvrir(chemin)
? db:executer("CREATE TABLE t(id INTEGER PRIMARY KEY, nom TEXT, x, b BLOB); CREATE TABLE u(v);")
? db:executer("INSERT INTO t(nom, x, b) VALUES (?, ?, ?)", "é", vrai, nul)
? db:executer("INSERT INTO t(nom, x, b) VALUES (?, ?, x'41004200')", {"b", 2.5})
? db:executer("INSERT INTO t(nom, x) VALUES (?, ?)", "c", faux, "ignoré")
? db:dernierid(), db:modifications(), db:executer("UPDATE t SET nom = nom || '!'")
pour chaque r dans db:lignes("SELECT id, nom AS Nom, x, b FROM t ORDER BY id")
  ? r.ID, r.NOM, r.X, r.B = nul
  si r.B <> nul
    ? #r.B, gauche(r.B, 1)
  finsi
suivant
l = db:requete("SELECT id AS clé FROM t WHERE id > ?", 1)
? #l, l[1]["CLÉ"], l[2]["CLÉ"], l[1]["clé"] = nul
? #db:requete(""), db:premier("-- rien") = nul, db:executer("")
? db:premier("SELECT * FROM t WHERE id = ?", 99) = nul
procedure ajoute(d)
  d:executer("INSERT INTO u VALUES (?)", "gardé")
  retourner 42
finprocedure
procedure echoue(d)
  d:executer("INSERT INTO u VALUES (?)", "perdu")
  erreur "boum"
finprocedure
? db:transaction(@ajoute)
essayer
  db:transaction(@echoue)
capturer e
  ? e
finessayer
lecteur = sqlite.ouvrir(chemin)
? #lecteur:requete("SELECT v FROM u"), lecteur:premier("SELECT v FROM u").V
? lecteur:fermer(), db:fermer(), db:fermer()
essayer
  db:requete("SELECT 1")
capturer e
  ? e
finessayer
systeme.supprimer(chemin)
db = sqlite.ouvrir(":memoire:")
db:executer("SELECT ?, ?", 1)
