&& Tables nommées avec leur schéma, et tables sans clef primaire d'une seule
&& colonne (désignées par rowid) : une modification n'atteint jamais une
&& autre ligne que l'enregistrement courant.
ouvrirbase(':memoire:')
sql "create schema compta"
sql "create table compta.factures(num integer primary key, client varchar, total double)"
sql "create table factures(num integer primary key, client varchar, total double)"
sql "insert into compta.factures values (1, 'A', 10), (2, 'B', 20)"
sql "insert into factures values (1, 'ailleurs', 0)"
utiliser 'compta.factures' alias f ordre 'client'
? 'schéma :', alias(), nbenr(), client, total
ajouter num par 3, client par 'C', total par 30
remplacer total par total + 1
chercher 'B'
effacer
rafraichir
parcourir
 ? ' ', num, client, total
finparcourir
? 'public intact :', valeursql("select count(*) || client from factures group by client")
essayer
 utiliser 'compta..factures'
capturer e
 ? e
finessayer

&& Clef composée : la table est parcourue par rowid.
sql "create table lignes(cmd integer, pos integer, article varchar, qte integer, primary key (cmd, pos))"
sql "insert into lignes values (1, 1, 'vis', 10), (1, 2, 'clou', 20), (2, 1, 'écrou', 30)"
utiliser lignes ordre 'cmd, pos'
&& Modifier la clef donne une autre rowid à la ligne : la zone la retrouve.
remplacer cmd par 9, pos par 9
? 'clef modifiée :', cmd, pos, article, qte
remplacer qte par 11
? 'puis :', cmd, pos, article, qte
&& Ajouter et modifier un enregistrement, puis effacer le précédent.
ajouter cmd par 3, pos par 1, article par 'rondelle', qte par 5
remplacer qte par 6
sauter -1
effacer
pour chaque k, r dans requete("select cmd, pos, article, qte from lignes order by cmd, pos")
 ? ' ', r.CMD, r.POS, r.ARTICLE, r.QTE
finpour

&& Une autre instruction change la ligne lue : la modification est refusée
&& et rien n'est écrit. La zone garde l'enregistrement lu tant qu'elle ne
&& bouge pas ; relue, elle montre la ligne changée, mais ne peut plus être
&& sûre que c'est la même (DuckDB renumérote parfois ses lignes) : elle
&& doit être relue (rafraichir) avant d'être modifiée.
aller haut
? 'lu :', article, qte
sql "update lignes set qte = 99 where article = ?" avec article
essayer
 remplacer qte par 0
capturer e
 ? e
finessayer
? 'gardé :', article, qte
sauter 0
? 'relu :', article, qte
essayer
 remplacer qte par 100
capturer e
 ? e
finessayer
rafraichir
localiser article = 'vis'
remplacer qte par 100
? 'modifié :', qte, valeursql("select qte from lignes where article = 'clou'")
&& La ligne supprimée par ailleurs ne peut plus être modifiée ni effacée.
aller haut
? 'avant :', article
sql "delete from lignes where article = 'clou'"
essayer
 remplacer qte par 1
capturer e
 ? e
finessayer
essayer
 effacer
capturer e
 ? e
finessayer
sauter 0
? 'disparu :', estnul(article), nbenr()
&& Une colonne nommée rowid empêche de désigner les lignes.
sql "create table piege(rowid integer, v varchar)"
essayer
 utiliser piege
capturer e
 ? e
finessayer
