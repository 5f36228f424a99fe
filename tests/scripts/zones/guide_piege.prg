ouvrirbase(":memoire:")
sql "create table clients(id integer primary key, nom varchar)"
sql "insert into clients values (1, 'Durand'), (2, 'Martin')"
utiliser clients

&& Wrong: a text is a value, and every text is true.
localiser pour "id = 99"
? trouve(), numenr(), nom
compter pour "id = 99" dans n
? n

&& Right: the condition is an expression over the fields.
localiser pour id = 99
? trouve(), fdf()
compter pour id = 99 dans n
? n

&& The other way round, filtre wants SQL text: an expression is worked
&& out first, and its value (here faux) is what reaches SQL.
essayer
 utiliser clients filtre id = 2
capturer e
 ? gauche(e, 18)
finessayer
utiliser clients filtre "id = 2"
? nbenr(), nom
