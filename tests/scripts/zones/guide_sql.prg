ouvrirbase(":memoire:")
sql "create table clients(id integer primary key, nom varchar, ville varchar)"
nom_saisi = "O'Brien; drop table clients"
sql "insert into clients values (?, ?, ?)" avec 1, nom_saisi, "Lyon"
sql "select id, nom from clients where ville = ?" avec "Lyon" dans lignes
? #lignes, lignes[1].ID, lignes[1].NOM
? valeursql("select count(*) from clients where nom = ?", nom_saisi)
? base()
