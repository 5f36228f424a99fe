&& Parcours dans l'ordre des noms.
ouvrirbase(':memoire:')
sql "create table clients as select i as id, 'nom' || ((i * 7919) % 1000003) as nom, ((i % 100) * 1.5)::DOUBLE as montant from range(1000000) t(i)"
sql "alter table clients add primary key (id)"
utiliser clients ordre 'nom'
s = 0
n = 0
parcourir
 s += montant
 n += 1
finparcourir
? n, s
