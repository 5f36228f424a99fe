&& La table des ventes de la démo : créée et remplie au premier lancement
&& dans ventes.duckdb, à côté du programme, puis ouverte en zone de travail.

&& Tirage pseudo-aléatoire à graine fixe : les mêmes ventes à chaque création.
fonction tirage(n)
 graine = mod(graine * 75 + 74, 65537)
 retourner mod(graine, n) + 1
finfonction

procedure ouvrirVentes()
 regions = {"Nord", "Sud", "Est", "Ouest"}
 produits = {"Clavier", "Souris", "Écran", "Casque", "Câble USB"}
 prix = {["Clavier"] = 45, ["Souris"] = 19.5, ["Écran"] = 189, ["Casque"] = 59, ["Câble USB"] = 8.9}
 graine = 7
 ouvrirbase(systeme.dossierprogramme() .. "/ventes.duckdb")
 sql "create table if not exists ventes(jour varchar, region varchar, produit varchar, quantite integer, montant double)"
 si valeursql("select count(*) from ventes") = 0
  remplirVentes(360)
 finsi
finprocedure

procedure remplirVentes(n)
 utiliser ventes
 pour i = 1 a n
  locale m = mod(i - 1, 12) + 1
  locale j = tirage(28)
  locale p = produits[tirage(5)]
  locale q = tirage(12)
  ajouter jour par "2025" .. droite("0" .. m, 2) .. droite("0" .. j, 2), region par regions[tirage(4)], produit par p, quantite par q, montant par arrondi(q * prix[p], 2)
 finpour
finprocedure

&& Ouvre la zone de travail des ventes, limitée à une région ("" : toutes).
procedure filtrerVentes(region)
 si region = ""
  utiliser ventes ordre "jour"
 sinon
  utiliser ventes ordre "jour" filtre "region = '" .. region .. "'"
 finsi
finprocedure
