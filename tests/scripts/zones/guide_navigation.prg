ouvrirbase(":memoire:")
sql "create table clients(id integer primary key, nom varchar)"
sql "insert into clients values (1, 'Durand'), (2, 'Martin'), (3, 'Petit')"
utiliser clients
? numenr(), nbenr(), fdf(), ddf(), nom
aller bas
? numenr(), nom
sauter
? numenr(), fdf(), estnul(nom)
aller 2
? numenr(), nom
sauter -5
? numenr(), ddf(), nom
aller 99
? numenr(), fdf()

&& A second work area on the same table keeps its own position; alias->field
&& reads any open work area, the current one stays current.
aller 2
utiliser clients alias c2 ordre "nom desc"
? alias(), c2->nom, clients->nom, champ("nom", "clients")
selectionner clients
? alias(), enregistrement().NOM
fermer c2
fermer tout
? "[" .. alias() .. "]"
