&& Une base verrouillée plus longtemps que l'attente de la connexion : le
&& message le dit, à la compilation comme à l'exécution et à la lecture.
chemin = systeme.nomtemporaire()
a = sqlite.ouvrir(chemin)
a:executer("create table t(n integer)")
a:executer("insert into t values (1)")
b = sqlite.ouvrir(chemin)
? 'attente :', b:premier("pragma busy_timeout").TIMEOUT
&& Une attente courte, pour que le test n'attende pas 5 secondes.
b:executer("pragma busy_timeout = 50")
? 'attente réglée :', b:premier("pragma busy_timeout").TIMEOUT
&& b a lu le schéma : ses instructions se compilent, puis attendent au pas.
? 'b lit :', b:premier("select count(*) as n from t").N
c = sqlite.ouvrir(chemin)
c:executer("pragma busy_timeout = 50")
a:executer("begin exclusive")
a:executer("insert into t values (2)")

procedure essai(nom, p)
 essayer
  p()
  ? nom, ': passé ?!'
 capturer e
  ? nom, ':', e
 finessayer
finprocedure
procedure ecrire()
 b:executer("insert into t values (3)")
finprocedure
procedure compiler()
 c:executer("insert into t values (8)")
finprocedure
procedure lire()
 b:requete("select * from t")
finprocedure
procedure premiere()
 b:premier("select count(*) from t")
finprocedure
procedure parcourir_lignes()
 pour chaque r dans b:lignes("select * from t")
 suivant
finprocedure
procedure script()
 b:executer("insert into t values (4); insert into t values (5);")
finprocedure
procedure dedans(d)
 d:executer("insert into t values (6)")
finprocedure
procedure en_transaction()
 b:transaction(@dedans)
finprocedure

&& c n'a pas encore lu le schéma : c'est la compilation qui attend.
essai('compilation', @compiler)
essai('executer', @ecrire)
essai('requete', @lire)
essai('premier', @premiere)
essai('lignes', @parcourir_lignes)
essai('script', @script)
essai('transaction', @en_transaction)
&& Le verrou levé, b écrit ; rien de ce qui a échoué n'est écrit.
a:executer("commit")
? 'après :', b:executer("insert into t values (7)"), b:premier("select group_concat(n) as l from (select n from t order by n)").L
a:fermer()
b:fermer()
c:fermer()
systeme.supprimer(chemin)
