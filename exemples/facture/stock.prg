&& Le stock des articles, tenu dans une zone de travail sur une table DuckDB.

procedure preparerStock(articles)
 ouvrirbase(':memoire:')
 sql "create table stock(nom varchar primary key, quantite integer, prix double)"
 utiliser stock ordre 'nom'
 pour chaque i, a dans articles
  ajouter nom par a.nom, quantite par 10, prix par a.prix
 suivant
finprocedure

procedure sortirDuStock(nom, n)
 chercher nom
 si trouve()
  remplacer quantite par quantite - n
 finsi
finprocedure

procedure afficherStock()
 ? ""
 ? "Stock restant :"
 parcourir
  ? "  " + nom, quantite, "pièce(s) à", prix
 finparcourir
finprocedure
