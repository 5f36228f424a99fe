&& Huit fils écrivent chacun 500 lignes dans un même fichier ; chaque
&& insertion tient la base un moment (le calcul de sa troisième valeur). Une
&& connexion qui attend la base prend son tour après celles arrivées avant
&& elle, au lieu de la guetter pendant que les autres la reprennent : aucune
&& insertion n'attend plus d'une seconde, aucune n'échoue.
chemin = systeme.nomtemporaire()
db = sqlite.ouvrir(chemin)
db:executer("create table t(fil integer, n integer, calcul integer)")
code = 'tache = fil.recevoir(30)\n'
code = code + 'b = sqlite.ouvrir(tache[1])\n'
code = code + 'b:executer("pragma synchronous = off")\n'
code = code + 'b:executer("pragma busy_timeout = 1000")\n'
code = code + 'echecs = 0\n'
code = code + 'pour i = 1 a 500\n'
code = code + ' essayer\n'
code = code + '  b:executer("insert into t values (?, ?, length(randomblob(200000)))", tache[2], i)\n'
code = code + ' capturer e\n'
code = code + '  echecs = echecs + 1\n'
code = code + ' finessayer\n'
code = code + 'finpour\n'
code = code + 'b:fermer()\n'
code = code + 'fil.envoyer(echecs)\n'
fils = {}
pour k = 1 a 8
 fils[k] = fil.demarrer(code)
 fils[k]:envoyer({chemin, k})
finpour
echecs = 0
pour k = 1 a 8
 echecs = echecs + fils[k]:recevoir(60)
 fils[k]:joindre()
finpour
? 'lignes :', db:premier("select count(*) as n from t").N, 'échecs :', echecs
db:fermer()
systeme.supprimer(chemin)
