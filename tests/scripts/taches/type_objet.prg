&& Une tâche lancée est un objet hôte : type() et les messages d'erreur
&& qui nomment son type disent « objet ».
procedure double(x)
 retourner x * 2
finprocedure

t = tache.lancer(@double, 21)
c = tache.canal()
? type(t), type(c), t:etat()
? t:attendre()
essayer
 x = abs(t)
capturer e
 ? e
finessayer
essayer
 x = t + 1
capturer e
 ? e
finessayer
essayer
 x = requete("select ?", t)
capturer e
 ? e
finessayer
essayer
 x = t.absent()
capturer e
 ? e
finessayer
