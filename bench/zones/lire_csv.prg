&& Un fichier CSV de 500 000 lignes (clients.csv, fait par bench/zones.sh
&& dans le dossier courant) lu par read_csv de DuckDB dans une table.
ouvrirbase(':memoire:')
sql "create table clients as select * from read_csv('clients.csv')"
? valeursql("select count(*) from clients"), valeursql("select sum(montant) from clients")
