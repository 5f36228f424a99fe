&& Un parcours dans l'ordre de la clef suit les valeurs de la clef, quel que
&& soit l'ordre où la table range ses lignes : insérées à rebours, effacées
&& puis ajoutées, négatives, au-delà de 32 bits ; avec et sans filtre.
ouvrirbase(':memoire:')
sql "create table t(id bigint primary key, v varchar)"
sql "insert into t select i, 'v' || i from range(3000, 0, -1) t(i)"
sql "delete from t where id % 1000 = 5"
sql "insert into t values (1005, 'revenu'), (-3, 'négatif'), (5000000000, 'grand'), (0, 'zéro')"
procedure resume(titre)
 local n = 0
 local croissant = vrai
 local avant = nul
 local premiers = ''
 parcourir
  si avant <> nul et id <= avant
   croissant = faux
  finsi
  avant = id
  n += 1
  si n <= 4
   premiers += '' + id + ':' + v + ' '
  finsi
 finparcourir
 ? titre, n, croissant, rogner(premiers), avant
finprocedure
utiliser t
resume('clef')
utiliser t filtre 'id % 2 = 1 or id < 0'
resume('filtre')
&& Une zone dans l'ordre d'une colonne lit ses pages du tri de son
&& ouverture tant que rien n'a changé ; une modification faite ensuite par
&& une autre instruction se voit dans le parcours.
utiliser t alias parv ordre 'v desc'
sql "update t set v = 'vz changé' where id = 2999"
sql "delete from t where id = 2998"
n = 0
premiers = ''
vus = ''
parcourir
 n += 1
 si n <= 3
  premiers += '' + id + ':' + v + ' '
 finsi
 si estnul(id) ou v = 'vz changé'
  vus += '' + n + '=' + sisinon(estnul(id), 'nul', '' + id) + ':' + sisinon(estnul(v), 'nul', v) + ' '
 finsi
finparcourir
? 'ordre', n, rogner(premiers), rogner(vus)
