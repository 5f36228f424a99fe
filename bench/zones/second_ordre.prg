&& Une seconde zone sur la même table, dans l'ordre des noms.
ouvrirbase(':memoire:')
sql "create table clients as select i as id, 'nom' || ((i * 7919) % 1000003) as nom, ((i % 100) * 1.5)::DOUBLE as montant from range(1000000) t(i)"
sql "alter table clients add primary key (id)"
utiliser clients
utiliser clients alias parnom ordre 'nom'
? nbenr(), nom
