&& Une lecture qui échoue (la table supprimée derrière la zone) donne
&& l'erreur de la requête d'un enregistrement, mot pour mot.
ouvrirbase(':memoire:')
sql "create table t(id integer primary key, v varchar)"
sql "insert into t values (1, 'un'), (2, 'deux'), (3, 'trois')"
utiliser t
? v
sauter
sql "drop table t"
? v
