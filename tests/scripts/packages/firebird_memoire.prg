&& 100,000 Firebird queries in a loop over one connection keep the memory
&& flat: each ended `lignes` iteration gives its closer back, and so does a
&& closed connection. The database is opened by the client's embedded
&& engine (no server round trips: the loop takes seconds, not minutes);
&& needs firebird3.0-server's engine and ISC_USER / ISC_PASSWORD.
procedure memoire()
  v = 0
  pour chaque l dans decouper(fichier.lire("/proc/self/status"), "\n")
    si commencepar(l, "VmRSS:")
      v = nombre(rogner(remplacertexte(remplacertexte(l, "VmRSS:", ""), "kB", "")))
    finsi
  suivant
  retourner v
finprocedure
&& One explicit transaction per batch: a commit per query would time the
&& disk, not the loop.
procedure requetes(db, n)
  lues = 0
  db:debut()
  pour i = 1 a n
    pour chaque r dans db:lignes("SELECT CAST(? AS INTEGER) AS V FROM RDB$DATABASE", i)
      lues = lues + r.V - i + 1
    suivant
  suivant
  db:valider()
  retourner lues
finprocedure
d = systeme.nomtemporaire()
fichier.supprimer(d)
fichier.creerdossier(d)
db = firebird.creer({base = d .. "/m.fdb"})
? requetes(db, 10000)
avant = memoire()
? requetes(db, 90000)
croissance = memoire() - avant
si croissance < 4096
  ? "mémoire plate"
sinon
  ? "la mémoire a crû de " .. texte(croissance) .. " kB"
finsi
db:fermer()
&& Connections opened and closed in a loop: fermer takes each closer back.
pour i = 1 a 20
  c = firebird.connecter(d .. "/m.fdb")
  c:fermer()
suivant
? db:fermer()
fichier.supprimer(d)
