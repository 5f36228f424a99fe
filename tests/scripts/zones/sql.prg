&& Le SQL direct : paramètres liés, lignes en tables, erreurs « sql : »,
&& base en mémoire puis base par défaut du dossier du programme.
? 'base au départ :', '[' + base() + ']'
? ouvrirbase(':memory:'), base()
sql "create table t(id integer primary key, nom varchar, note double)"
sql "insert into t values (?, ?, ?), (?, ?, ?)" avec 1, 'un', 1.5, 2, "d'eux", nul
sql "select * from t order by id" dans lignes
? 'lignes :', #lignes, lignes[1].NOM, lignes[2].NOM, aclef(lignes[2], 'NOTE'), aclef(lignes[1], 'NOTE')
r = requete("select 1 as x, null as y")
? 'x, y :', #r, r[1].X, aclef(r[1], 'Y')
? 'valeursql :', valeursql("select 1 as x, null as y"), estnul(valeursql("select 1 where false"))
? 'paramètres :', valeursql("select ? || ':' || ?", 5, 'cinq'), valeursql("select ?::integer + 1", '41')
? 'types :', type(valeursql("select true")), valeursql("select 2::hugeint * 3"), valeursql("select 1.25::decimal(5,2)")
essayer
 requete("select ?", {1})
capturer e
 ? e
finessayer
essayer
 requete()
capturer e
 ? e
finessayer
essayer
 valeursql()
capturer e
 ? e
finessayer
? 'texte nul :', #requete(nul)
essayer
 requete("select * from t where id = ?")
capturer e
 ? e
finessayer
essayer
 sql "selec 1"
capturer e
 ? gauche(e, 19)
finessayer
essayer
 utiliser absente
capturer e
 ? e
finessayer
essayer
 utiliser 'a;b'
capturer e
 ? e
finessayer
essayer
 utiliser '.t'
capturer e
 ? e
finessayer
essayer
 utiliser t filtre 'nom = '
capturer e
 ? gauche(e, 19)
finessayer
utiliser t alias z
essayer
 utiliser t alias z filtre 'colonne_absente = 1'
capturer e
 ? gauche(e, 19)
finessayer
? 'z reste ouverte :', alias(), nbenr()

&& Un échec d'ouverture garde la base précédente.
essayer
 ouvrirbase('/dossier/qui/n/existe/pas.duckdb')
capturer e
 ? gauche(e, 42)
finessayer
? 'toujours :', base(), valeursql("select count(*) from t")

&& fermerbase ferme tout ; la suite ouvre donnees.duckdb du programme.
? fermerbase(), '[' + base() + ']', '[' + alias() + ']'
sql "create table if not exists d(x integer)"
? 'défaut :', finitpar(base(), '/donnees.duckdb'), valeursql("select count(*) from d")
ouvrirbase('autre.duckdb')
? 'relatif :', finitpar(base(), '/autre.duckdb'), commencepar(base(), '/')

&& Une erreur non capturée arrête le programme avec sa position.
requete("select * from table_absente")
