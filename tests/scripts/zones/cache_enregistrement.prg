&& L'enregistrement courant, une fois lu, reste celui de la zone jusqu'à ce
&& qu'elle bouge (même de zéro), relise ses clefs ou modifie la table :
&& ce que font les autres instructions ne se voit qu'après.
ouvrirbase(':memoire:')
sql "create table t(id integer primary key, nom varchar, n integer)"
sql "insert into t values (1, 'un', 10), (2, 'deux', 20), (3, 'trois', 30)"
utiliser t
? 'lu :', nom, n

&& Une mise à jour par requete ou sql ne change pas l'enregistrement lu.
requete("update t set nom = 'UN', n = 11 where id = 1")
? 'gardé :', nom, n, enregistrement().NOM, champ('n')
sauter 0
? 'après sauter 0 :', nom, n

&& Un champ lu pour la première fois après la mise à jour la voit.
sql "update t set n = 21 where id = 2"
sauter
? 'suivant :', nom, n

&& Une modification de la zone relit l'enregistrement.
sql "update t set nom = 'DEUX' where id = 2"
? 'avant remplacer :', nom
remplacer n par 22
? 'après remplacer :', nom, n
sql "update t set n = 23 where id = 2"
rafraichir
? 'après rafraichir :', n

&& Une autre zone sur la même table garde aussi le sien.
utiliser t alias autre ordre 'id desc'
aller 2
? 'autre :', nom, n
selectionner t
remplacer n par 24
selectionner autre
? 'autre gardé :', nom, n
sauter 0
? 'autre relu :', nom, n

&& La table supprimée : l'enregistrement gardé se lit encore, la relecture
&& échoue.
selectionner t
? 't :', id, nom, n
sql "drop table t"
? 'table supprimée :', id, nom, n
sauter 0
essayer
 ? nom
capturer e
 ? gauche(e, 20)
finessayer
