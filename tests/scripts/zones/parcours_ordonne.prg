&& Un parcours dans l'ordre d'une colonne lit les enregistrements par pages :
&& chaque ordre et chaque zone donnent les mêmes enregistrements dans le même
&& ordre, égalités départagées par la clef, valeurs nulles, filtre, lignes
&& effacées ou changées dans la table derrière la zone.
ouvrirbase(':memoire:')
sql "create table gens as select i as id, case when i % 97 = 0 then null else 'n' || ((i * 7919) % 450) end as nom, 'v' || (i % 7) as ville, i % 13 as age from range(1, 4001) t(i)"
sql "alter table gens add primary key (id)"
sql "create table journal as select * from gens"
procedure resume(titre)
 local h = 0
 local n = 0
 local premiers = ''
 parcourir
  h = (h * 31 + sisinon(estnul(id), 0, id)) % 1000000007
  n += 1
  si n <= 5
   premiers += sisinon(estnul(nom), 'nul', nom) + ':' + id + ' '
  finsi
 finparcourir
 ? titre, n, h, rogner(premiers), fdf(), numenr()
finprocedure
utiliser gens ordre 'nom'
resume('nom')
utiliser gens ordre 'nom desc'
resume('nom desc')
utiliser gens ordre 'ville, nom'
resume('ville, nom')
utiliser gens ordre 'age desc, nom'
resume('age desc, nom')
utiliser gens ordre 'nom' filtre 'age > 3'
resume('filtre')
utiliser journal ordre 'nom'
resume('rowid')
&& Des lignes effacées ou renommées derrière la zone après son ouverture.
utiliser gens ordre 'nom'
aller 1
sql "delete from gens where id % 11 = 0"
sql "update gens set nom = 'zzz' where id % 17 = 0"
resume('changées')
utiliser journal ordre 'nom'
aller 1
sql "delete from journal where id % 11 = 0"
sql "update journal set nom = 'zzz' where id % 17 = 0"
resume('rowid changées')
&& Une zone filtrée dans l'ordre de la clef, puis des lignes sorties du
&& filtre, effacées ou changées derrière elle.
utiliser journal alias jf filtre 'age > 9'
resume('filtre clef')
sql "update journal set age = 0, nom = 'sorti' where id % 5 = 0"
sql "delete from journal where id % 7 = 0"
resume('filtre clef changées')
&& Aller, sauter et les bords dans l'ordre.
utiliser gens ordre 'nom desc'
aller 3000
? 'aller 3000 :', numenr(), id, nom
sauter -2500
? 'sauter -2500 :', numenr(), id, nom
sauter 1200
? 'sauter 1200 :', numenr(), id, nom
aller bas
? 'bas :', numenr(), id, estnul(nom), fdf()
sauter
? 'après bas :', fdf(), numenr()
aller haut
sauter -1
? 'avant haut :', ddf(), numenr(), id
&& Dans l'ordre d'une colonne de dates, au milieu d'une transaction.
sql "create table evenements as select i as id, 'e' || i as nom, date '2024-01-01' + (i * 37 % 400)::INTEGER as jour from range(1, 2001) t(i)"
sql "begin"
utiliser evenements ordre 'jour'
resume('dates')
sql "insert into evenements values (5000, 'fin', date '2030-01-01')"
sql "commit"
? 'transaction :', valeursql("select count(*) from evenements")
