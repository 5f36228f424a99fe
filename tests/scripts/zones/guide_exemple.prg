&& A customer table, in a database held in memory for the example.
ouvrirbase(":memoire:")
sql "create table clients(id integer primary key, nom varchar, ville varchar, solde double)"
sql "insert into clients values (1, 'Durand', 'Lyon', 120), (2, 'Martin', 'Paris', 0), (3, 'Petit', 'Lyon', 45.5)"

&& The order is SQL text, so it goes between quotes.
utiliser clients ordre "nom"
? nbenr(), "clients, en tête :", nom

&& Search by condition: an expression, written without quotes.
localiser pour id = 2
si trouve()
 remplacer solde par solde + 30, ville par "Lille"
 ? "modifié :", numenr(), nom, ville, solde
finsi

&& No match: trouve() is faux and the work area is at its end.
localiser pour id = 99
? "id 99 :", trouve(), fdf()

&& Every match in turn: continuer goes on from the current record.
localiser pour ville = "Lyon"
tantque trouve()
 ? "à Lyon :", nom
 continuer
fintantque

&& Seek on the order: chercher compares with the first column of "ordre".
chercher "Petit"
si trouve()
 effacer
 ? "effacé, maintenant :", numenr(), fdf()
finsi

&& Count and scan with a condition; ajouter makes the new record current.
ajouter id par 4, nom par "Bernard", ville par "Nice", solde par 10
? "ajouté :", numenr(), nom
compter pour solde > 0 dans positifs
? positifs, "soldes positifs sur", nbenr()
parcourir pour ville <> "Paris"
 ? nom, ville, solde
finparcourir
? "lignes dans la table :", valeursql("select count(*) from clients")
