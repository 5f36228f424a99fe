&& rafraichir relit les clefs avec le filtre et l'ordre : un enregistrement
&& ajouté hors filtre disparaît, la position reste où elle était (ramenée à
&& la fin de fichier quand la zone a rétréci), ddf et trouve gardent leur
&& valeur.
ouvrirbase(':memoire:')
sql "create table stock(id integer primary key, nom varchar, qte integer)"
sql "insert into stock values (1, 'a', 5), (2, 'b', 0), (3, 'c', 7)"
utiliser stock ordre 'nom' filtre 'qte > 0'
? 'ouvert :', nbenr(), numenr(), nom
ajouter id par 4, nom par 'aa', qte par 0
? 'ajouté hors filtre :', numenr(), nbenr(), nom, qte
rafraichir
? 'rafraîchi :', fdf(), numenr(), nbenr()
ajouter id par 5, nom par '0', qte par 1
? 'ajouté :', numenr(), nom
rafraichir
? 'même position :', numenr(), nom
aller haut
? 'premier :', nom
chercher 'c'
? 'cherché :', trouve(), numenr()
rafraichir
? 'trouve garde :', trouve(), numenr(), nom
aller haut
sauter -1
rafraichir
? 'ddf garde :', ddf(), numenr(), nom
aller bas
sql "delete from stock where id <> 5"
rafraichir
? 'réduit :', fdf(), numenr(), nbenr()
