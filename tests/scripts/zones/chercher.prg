&& Chercher sur l'ordre de la zone : première expression seule, asc / desc,
&& filtre respecté, échecs en fin de fichier.
ouvrirbase(':memoire:')
sql "create table gens(id integer primary key, nom varchar, age integer, ville varchar)"
sql "insert into gens values (1,'Durand',30,'Paris'),(2,'Martin',25,'Lyon'),(3,'Durand',41,'Lyon'),(4,'Bernard',25,'Paris'),(5,'Petit',60,'Nice')"

utiliser gens ordre 'nom desc, age'
chercher 'Durand'
? 'Durand :', trouve(), numenr(), id, age
chercher 'Zola'
? 'Zola :', trouve(), fdf(), numenr()
aller haut
? 'trouve garde sa valeur :', trouve(), nom
chercher 'Martin'
sauter
? 'après sauter :', trouve(), nom

utiliser gens alias a ordre '  AGE ASC , id'
chercher 25
? 'âge 25 :', trouve(), id, nom
chercher 25.0
? 'âge 25.0 :', trouve(), id
chercher '41'
? 'texte 41 :', trouve(), nom

&& Le filtre s'applique : Durand de Paris n'est pas dans la zone.
utiliser gens alias l ordre 'nom' filtre "ville = 'Lyon'"
chercher 'Durand'
? 'filtre :', trouve(), id, ville
chercher 'Bernard'
? 'hors filtre :', trouve(), fdf()

&& Un enregistrement ajouté après l'ouverture est trouvé à sa place de fin.
ajouter id par 6, nom par 'Adam', ville par 'Lyon'
aller haut
chercher 'Adam'
? 'ajouté :', trouve(), numenr(), nbenr()

&& Sans ordre : refus.
utiliser gens
essayer
 chercher 'Durand'
capturer e
 ? e
finessayer

&& Beaucoup de recherches sur une table plus grande.
sql "create table grand as select i as id, 'n' || (i % 997) as cle from range(20000) t(i)"
utiliser grand ordre 'cle, id'
trouves = 0
pour i = 1 a 500
 chercher 'n' + (i * 7 % 1200)
 si trouve()
  trouves = trouves + 1
 finsi
finpour
? 'recherches :', trouves, numenr() > 0
