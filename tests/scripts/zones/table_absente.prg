&& Ouvrir une table absente : l'erreur nomme la table telle que le
&& programme l'a écrite, seule, que la table, son schéma ou sa base manque,
&& et la zone ouverte reste où elle était (table, alias, position).
ouvrirbase(':memoire:')
sql "create table stock(id integer primary key, nom varchar)"
sql "insert into stock values (1, 'a'), (2, 'b')"
utiliser stock alias s
aller 2
pour chaque nom_table dans {'absente', 'main.absente', 'ailleurs.absente', 'autre.main.absente'}
  essayer
    utiliser (nom_table) alias s
  capturer e
    ? e
  finessayer
finpour
? alias(), numenr(), nom
utiliser absente
