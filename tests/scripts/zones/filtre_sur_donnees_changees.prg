&& Une zone filtrée ou ordonnée relit la table telle qu'elle est : ce que
&& la base savait des données quand la zone s'est ouverte (une table vide,
&& une colonne d'une seule valeur) ne décide pas de ce que rafraichir ou un
&& nouvel utiliser du même filtre voient ensuite.
ouvrirbase(':memoire:')
sql "create table r (nom varchar, n integer)"
&& Vide, puis remplie : l'ajout prend sa place.
utiliser r filtre 'n > 1'
? 'vide :', nbenr()
ajouter nom par 'y', n par 9
rafraichir
? 'remplie :', nbenr(), nom
utiliser r filtre 'n > 1'
? 'rouverte :', nbenr(), nom
&& Une colonne d'une seule valeur, puis une valeur hors filtre : elle
&& disparaît au rafraîchissement.
ajouter nom par 'z', n par 0
rafraichir
? 'hors filtre :', nbenr()
utiliser r filtre 'n > 1'
? 'rouverte :', nbenr(), nom
&& Des valeurs bien plus grandes que celles vues : l'ordre les range.
utiliser r ordre 'n desc'
ajouter nom par 'grand', n par 2000000000
ajouter nom par 'petit', n par -2000000000
rafraichir
parcourir
  ? 'ordre :', nom, n
finparcourir
&& Remplie, puis vidée : plus rien, et de nouveau vide au même filtre.
utiliser r filtre 'n > 1'
? 'avant :', nbenr()
parcourir
  effacer
finparcourir
rafraichir
? 'vidée :', nbenr(), fdf()
utiliser r filtre 'n > 1'
? 'rouverte :', nbenr(), fdf()
ajouter nom par 'w', n par 5
rafraichir
? 'de nouveau :', nbenr(), nom
