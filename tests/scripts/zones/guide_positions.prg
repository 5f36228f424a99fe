&& Loans of a library; the return date is a DATE column.
ouvrirbase(":memoire:")
sql "create table prets(id integer primary key, livre varchar, retour date)"
sql "insert into prets values (1, 'Candide', '2026-12-20'), (3, 'Zadig', '2027-01-05')"
utiliser prets ordre "livre"

&& A DATE reads back as text, AAAA-MM-JJ, and is written as one.
? type(retour), retour

&& ajouter: the new record is current and last until rafraichir...
ajouter id par 2, livre par "Micromégas", retour par "2027-01-02"
? numenr(), livre
&& ...which puts it in its place. The pointer keeps its position (3),
&& so it now stands on another record: a remplacer here changes Zadig.
rafraichir
? numenr(), livre
&& Come back to the record by its key first.
localiser pour id = 2
remplacer retour par "2027-01-10"
? numenr(), livre, retour

&& Dates compare as texts: AAAA-MM-JJ texts sort as the dates do.
localiser pour retour < "2027-01-01"
? trouve(), livre

&& effacer deletes from the table at once: no mark, no recall, no pack.
&& Inside a transaction, a rollback (then rafraichir) brings it back.
sql "begin transaction"
effacer
? nbenr(), valeursql("select count(*) from prets")
sql "rollback"
rafraichir
? nbenr(), livre
effacer
? nbenr(), valeursql("select count(*) from prets"), livre
