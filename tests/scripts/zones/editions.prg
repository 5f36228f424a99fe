&& Ajouter, remplacer et effacer : clef primaire, rowid, valeurs par défaut.
ouvrirbase(':memoire:')
sql "create table articles(Code integer primary key, Libelle varchar, Prix double default 1.5, Stock integer default 0)"
sql "insert into articles values (10, 'vis', 0.1, 100), (20, 'écrou', 0.2, 50), (30, 'clou', 0.05, 0)"
utiliser articles ordre 'libelle'
? 'ordre :', libelle, numenr(), nbenr()

&& Le nouvel enregistrement est courant et dernier, même hors de l'ordre.
ajouter code par 5, LIBELLE par 'agrafe', prix par 0.01
? 'ajouté :', numenr(), nbenr(), code, libelle, prix, stock
rafraichir
? 'rafraîchi :', numenr(), code, libelle
aller haut
? 'premier :', code, libelle

&& Sans champ : un enregistrement de valeurs par défaut (la clef reste nulle
&& ici : la colonne n'a pas de valeur par défaut).
sql "create table journal(id integer primary key default 7, texte varchar default 'rien', n integer)"
utiliser journal
ajouter
? 'défaut :', numenr(), nbenr(), id, texte, estnul(n)

&& Remplacer la clef garde l'enregistrement lisible à sa place.
utiliser articles ordre 'code'
aller 2
remplacer code par 11, stock par stock + 1
? 'clef remplacée :', numenr(), code, libelle, stock
sauter 0
? 'relu :', code, libelle, stock
pour chaque k, r dans requete("select code, stock from articles where libelle = 'vis'")
 ? 'table :', r.CODE, r.STOCK
finpour

&& Effacer le dernier mène en fin de fichier.
aller bas
? 'dernier :', code
effacer
? 'effacé :', fdf(), numenr(), nbenr()
essayer
 effacer
capturer e
 ? e
finessayer
essayer
 remplacer prix par 1
capturer e
 ? e
finessayer
aller haut
essayer
 remplacer inconnu par 1
capturer e
 ? e
finessayer
essayer
 remplacer libelle par {1, 2}
capturer e
 ? e
finessayer
? 'intact :', libelle

&& Une contrainte refusée par DuckDB : rien ne change dans la zone.
essayer
 ajouter code par 5, libelle par 'doublon'
capturer e
 ? gauche(e, 32)
finessayer
? 'après refus :', nbenr(), numenr(), code

&& Effacer dans parcourir : chaque enregistrement est vu une fois.
sql "create table nombres(n integer)"
sql "insert into nombres select i from range(1, 8) t(i)"
utiliser nombres
vus = ''
parcourir
 vus = vus + n + ' '
 si n % 2 = 1
  effacer
 finsi
finparcourir
? 'vus :', vus, nbenr(), fdf()
? 'restent :', valeursql("select string_agg(n::varchar, ',' order by n) from nombres")
parcourir
 effacer
finparcourir
? 'tout effacé :', nbenr(), valeursql("select count(*) from nombres")

&& Ajouter puis modifier dans une table sans clef primaire.
ajouter n par 42
remplacer n par 43
? 'sans clef :', nbenr(), n, valeursql("select n from nombres")

&& Une ligne effacée par une autre instruction : la zone garde
&& l'enregistrement lu tant qu'elle ne bouge pas, puis le relit nul ; ni
&& remplacer ni effacer ne font croire qu'ils l'ont atteinte.
utiliser articles ordre 'code'
aller haut
sql "delete from articles where code = ?" avec code
? 'effacée ailleurs, gardée :', estnul(libelle), nbenr()
sauter 0
? 'effacée ailleurs :', estnul(libelle), nbenr()
essayer
 remplacer prix par 2
capturer e
 ? e
finessayer
essayer
 effacer
capturer e
 ? e
finessayer
