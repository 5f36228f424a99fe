&& Compter, localiser / continuer, parcourir avec condition, filtre et ordre.
ouvrirbase(':memoire:')
sql "create table ventes(id integer primary key, region varchar, montant double)"
sql "insert into ventes select i, case when i % 3 = 0 then 'nord' else 'sud' end, i * 1.5 from range(1, 31) t(i)"

utiliser ventes filtre 'montant > 9' ordre 'montant desc'
compter dans n
? 'filtre :', n, nbenr(), id
aller 4
compter pour region = 'nord' dans nord
? 'nord :', nord, numenr(), id

localiser region = 'nord' et montant < 20
? 'localiser :', trouve(), id, numenr()
continuer
? 'continuer :', trouve(), id
continuer
? 'continuer :', trouve(), id
continuer
? 'plus rien :', trouve(), fdf()
continuer
? 'toujours rien :', trouve(), fdf()
localiser pour id = 1
? 'hors filtre :', trouve(), fdf()

&& parcourir pour : la condition lit la zone parcourue même quand le corps
&& en sélectionne une autre.
sql "create table autre(x integer)"
sql "insert into autre values (1)"
utiliser autre
utiliser ventes alias v ordre 'id'
somme = 0
parcourir pour region = 'nord'
 selectionner autre
 somme = somme + v->montant + x
 selectionner v
finparcourir
? 'somme nord :', somme, alias()

&& sortir et retourner dans parcourir.
procedure premier_sud_apres(limite)
 parcourir
  si region = 'sud' et id > limite
   retourner id
  finsi
 finparcourir
 retourner -1
finprocedure
? 'retourner :', premier_sud_apres(10), numenr()
? 'rien :', premier_sud_apres(100), fdf()
parcourir
 si id = 4
  sortir
 finsi
finparcourir
? 'sortir :', id, numenr()

&& continuer ailleurs que dans la procédure du localiser.
procedure chercher_grand(seuil)
 localiser montant > seuil
 retourner id
finprocedure
? 'dans la procédure :', chercher_grand(40)
essayer
 continuer
capturer e
 ? e
finessayer
localiser montant > 44
continuer
? 'sans variable locale :', trouve(), fdf()
utiliser ventes alias neuve
essayer
 continuer
capturer e
 ? e
finessayer
