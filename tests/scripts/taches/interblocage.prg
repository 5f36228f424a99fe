&& Des tâches qui s'attendent toutes : l'attente échoue en nommant les
&& tâches bloquées au lieu de durer toujours. Une tâche qui dort n'est pas
&& bloquée : le consommateur qu'elle réveille finit.
procedure producteur(c)
 pour i = 1 a 5
  c:envoyer(i)
 finpour
finprocedure

procedure consommateur(c)
 ? 'reçu', c:recevoir()
finprocedure

procedure attend(t)
 t:attendre()
finprocedure

procedure dormeur(c)
 tache.attendre(0.01)
 c:envoyer('réveil')
finprocedure

plein = tache.canal(2)
vide = tache.canal()
p = tache.lancer(@producteur, plein)
k = tache.lancer(@consommateur, vide)
a = tache.lancer(@attend, k)
essayer
 tache.executer()
capturer m
 ? m
finessayer
? tache.nombre(), plein:nombre()
&& Le programme lui-même attend sur un canal qu'aucune tâche ne lit plus.
essayer
 plein:envoyer(6)
capturer m
 ? m
finessayer
&& Lire le canal plein et écrire dans le vide débloque tout.
pour i = 1 a 5
 es.ecrire(plein:recevoir(), ' ')
finpour
vide:envoyer('enfin')
tache.executer()
? tache.nombre(), p:etat(), k:etat()

&& Sans aucune tâche, une réception sans délai ne peut pas finir ; avec un
&& délai, elle finit par nul.
essayer
 vide:recevoir()
capturer m
 ? m
finessayer
? vide:recevoir(0) = nul

c = tache.canal()
tache.lancer(@consommateur, c)
tache.lancer(@dormeur, c)
tache.executer()

&& Dans un fil, l'erreur arrive à f:joindre().
f = fil.demarrer('c = tache.canal(1)\ntache.lancer(@p, c)\ntache.executer()\nprocedure p(c)\n c:envoyer(1)\n c:envoyer(2)\nfinprocedure')
essayer
 f:joindre()
capturer m
 ? m
finessayer
