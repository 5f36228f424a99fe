&& 100 000 insertions avec paramètres dans une transaction, une instruction
&& par ligne comme un programme les écrit.
db = sqlite.ouvrir(":memoire:")
db:executer("create table t(id integer primary key, nom text, montant integer)")
db:executer("begin")
pour i = 0 a 99999
 db:executer("insert into t values (?, ?, ?)", i, "nom" + i, i % 1000)
finpour
db:executer("commit")
r = db:premier("select count(*) as n, sum(montant) as s from t")
? chaine(r.N) + " " + r.S
