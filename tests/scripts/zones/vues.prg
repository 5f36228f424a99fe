&& Une vue ne sert pas de zone de travail : elle est refusée en la nommant,
&& et la zone ouverte reste où elle était. Une vue cassée (sa table ou sa
&& fonction disparue) donne le message de la base, comme sql le donne ;
&& « table inconnue » est réservé au nom qu'aucun objet ne porte.
ouvrirbase(':memoire:')
sql "create table stock(id integer primary key, nom varchar)"
sql "insert into stock values (1, 'a'), (2, 'b')"
sql "create table passage(x integer)"
sql "create macro double_de(x) as x * 2"
sql "create view v as select * from stock"
sql "create view sans_table as select * from passage"
sql "create view sans_fonction as select double_de(id) as d from stock"
sql "create schema autre"
sql "create view autre.vue as select 1 as un"
sql "drop table passage"
sql "drop macro double_de"
utiliser stock alias s
aller 2
pour chaque nom_table dans {'v', 'V', 'main.v', 'autre.vue', 'sans_table', 'sans_fonction', 'vue', 'absente'}
  essayer
    utiliser (nom_table) alias s
  capturer e
    ? nom_table, ':', e
  finessayer
finpour
? alias(), numenr(), nom
&& Le même texte, par sql :
pour chaque nom_table dans {'sans_table', 'sans_fonction'}
  essayer
    sql "select * from " + nom_table
  capturer e
    ? e
  finessayer
finpour
