&& Une structure imbriquée très profondément, construite et libérée dans
&& une tâche puis dans un fil : leur pile est plus petite que celle du
&& programme, la libération ne doit pas en dépendre.
procedure construire(n)
 local l = nul
 pour i = 1 a n
  l = {suivant = l, v = i}
 finpour
 local haut = l.v
 l = nul
 retourner haut
finprocedure

t = tache.lancer(@construire, 300000)
? 'tâche :', t:attendre()

f = fil.demarrer('l = nul ; pour i = 1 a 300000 ; l = {suivant = l, v = i} ; finpour ; l = nul ; fil.envoyer("fil : libéré")')
? f:recevoir(30)
f:joindre()
? 'fin'
