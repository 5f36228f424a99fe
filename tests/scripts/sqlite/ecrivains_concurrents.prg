&& Huit fils écrivent chacun 500 lignes dans un même fichier, chacun par sa
&& propre connexion : une connexion attend que l'autre libère la base au
&& lieu d'échouer, et toutes les lignes arrivent.
chemin = systeme.nomtemporaire()
db = sqlite.ouvrir(chemin)
db:executer("create table t(fil integer, n integer)")
code = 'tache = fil.recevoir(30)\n'
code = code + 'b = sqlite.ouvrir(tache[1])\n'
&& Sans attente d'écriture sur le disque : le verrou reste, pas la lenteur.
code = code + 'b:executer("pragma synchronous = off")\n'
code = code + 'pour i = 1 a 500\n'
code = code + ' b:executer("insert into t values (?, ?)", tache[2], i)\n'
code = code + 'finpour\n'
code = code + 'b:fermer()\n'
fils = {}
pour k = 1 a 8
 fils[k] = fil.demarrer(code)
 fils[k]:envoyer({chemin, k})
finpour
pour k = 1 a 8
 fils[k]:joindre()
finpour
? 'lignes :', db:premier("select count(*) as n from t").N
r = db:premier("select count(*) as f, min(c) as mi, max(c) as ma from (select fil, count(*) as c from t group by fil)")
? 'par fil :', r.F, r.MI, r.MA
? 'attente par défaut :', db:premier("pragma busy_timeout").TIMEOUT
db:fermer()
systeme.supprimer(chemin)
