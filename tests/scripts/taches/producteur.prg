&& Tâches et canaux dans un programme : un producteur et un consommateur
&& reliés par un canal de deux places, et une tâche qui échoue (une ligne
&& de journal sur la sortie d'erreur, l'erreur relevée par son attente).
procedure producteur(c, n)
 pour i = 1 a n
  c:envoyer('article ' .. i)
 finpour
 c:envoyer(nul)
finprocedure

procedure consommateur(c)
 local recus = 0
 tantque vrai
  local v = c:recevoir()
  si v = nul
   retourner recus
  finsi
  ? v, '(en attente :', c:nombre() .. ')'
  recus += 1
 fintantque
finprocedure

procedure echec()
 retourner 1 / 0
finprocedure

c = tache.canal(2)
p = tache.lancer(@producteur, c, 4)
k = tache.lancer(@consommateur, c)
e = tache.lancer(@echec)
tache.executer()
? 'reçus :', k:attendre(), e:etat(), tache.nombre()
essayer
 e:attendre()
capturer m
 ? 'relevée :', m
finessayer
