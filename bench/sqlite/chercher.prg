&& 10 000 lectures d'une ligne par sa clé, dans une table de 100 000 lignes.
&& Avec PREPARATION_SEULE dans l'environnement, la table remplie seulement.
db = sqlite.ouvrir(":memoire:")
db:executer("create table t(id integer primary key, nom text, montant integer)")
db:executer("with recursive r(i) as (select 0 union all select i + 1 from r where i < 99999) insert into t select i, 'nom' || i, i % 1000 from r")
si systeme.env("PREPARATION_SEULE") <> nul
 ? "preparation"
sinon
 trouves = 0
 somme = 0
 x = 42
 pour i = 1 a 10000
  x = (x * 1103515245 + 12345) % 2147483648
  r = db:premier("select nom, montant from t where id = ?", x % 110000)
  si r <> nul
   trouves += 1
   somme += r.MONTANT
  finsi
 finpour
 ? chaine(trouves) + " " + somme
finsi
