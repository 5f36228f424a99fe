&& Une table remplie par 20 000 instructions sql à paramètres.
ouvrirbase(':memoire:')
sql "create table clients(id integer primary key, nom varchar, montant double)"
pour i = 1 a 20000
 sql "insert into clients values (?, ?, ?)" avec i, 'nom' + i, (i % 100) * 1.5
finpour
? valeursql("select count(*) from clients"), valeursql("select sum(montant) from clients")
