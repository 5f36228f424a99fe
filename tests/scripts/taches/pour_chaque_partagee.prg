&& Des tâches parcourent une table partagée en cédant la main à chaque
&& passage pendant qu'une autre la change : chacune voit les paires d'avant
&& sa boucle. Une tâche annulée ou en échec au milieu de sa boucle ne
&& retient rien : la table se change et se parcourt encore ensuite.
t = {'a', 'b', 'c'}

procedure lecteur(nom)
 local vus = ''
 pour chaque k, v dans t
  vus = vus + k + '=' + v + ' '
  tache.ceder()
 finpour
 retourner nom + ' : ' + vus
finprocedure

procedure ecrivain()
 pour i = 1 a 3
  t[i] = t[i] + i
  inserer 'n' + i dans t
  tache.ceder()
 finpour
finprocedure

procedure bloque(c)
 pour chaque v dans t
  c:recevoir()
 finpour
finprocedure

procedure echoue()
 pour chaque v dans t
  tache.ceder()
  erreur 'échec en ' + v
 finpour
finprocedure

l1 = tache.lancer(@lecteur, 'l1')
e = tache.lancer(@ecrivain)
l2 = tache.lancer(@lecteur, 'l2')
tache.executer()
? l1:attendre()
? l2:attendre()

c = tache.canal()
b = tache.lancer(@bloque, c)
f = tache.lancer(@echoue)
tache.ceder()
b:annuler()
essayer
 f:attendre()
capturer m
 ? m
finessayer
t[1] = 'A'
inserer 'fin' dans t
local s = ''
pour chaque k, v dans t
 s = s + k + '=' + v + ' '
finpour
? s
