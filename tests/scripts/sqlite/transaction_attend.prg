&& Une transaction qui lit avant d'écrire, pendant qu'une autre connexion
&& (un fil) tient la base en écriture un moment : elle attend que la base
&& soit libre au lieu d'échouer aussitôt à sa première écriture.
chemin = systeme.nomtemporaire()
db = sqlite.ouvrir(chemin)
db:executer("create table t(n integer)")
code = 'b = sqlite.ouvrir(fil.recevoir(30))\n'
code = code + 'b:executer("begin immediate")\n'
code = code + 'b:executer("insert into t values (1)")\n'
code = code + 'fil.envoyer("tenue")\n'
&& Le temps que la transaction du programme lise, puis attende.
code = code + 'systeme.attendre(0.5)\n'
code = code + 'b:executer("commit")\n'
code = code + 'b:fermer()\n'
f = fil.demarrer(code)
f:envoyer(chemin)
? f:recevoir(30)

procedure lire_puis_ecrire(d)
 n = d:premier("select count(*) as n from t").N
 d:executer("insert into t values (?)", n + 10)
finprocedure

db:transaction(@lire_puis_ecrire)
f:joindre()
? db:premier("select group_concat(n) as l from (select n from t order by n)").L
db:fermer()
systeme.supprimer(chemin)
