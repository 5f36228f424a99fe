&& La table de 1 000 000 de lignes seule : la mise en place des autres cas.
ouvrirbase(':memoire:')
sql "create table clients as select i as id, 'nom' || ((i * 7919) % 1000003) as nom, ((i % 100) * 1.5)::DOUBLE as montant from range(1000000) t(i)"
sql "alter table clients add primary key (id)"
? valeursql("select count(*) from clients")
