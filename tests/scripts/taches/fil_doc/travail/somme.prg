&& Le fil : ses arguments, puis la somme du lot qu'il reçoit.
procedure principal(n, t)
 ? type(n), n, gauche(t, 6), #systeme.args
 lot = fil.recevoir(10)
 s = 0
 pour chaque v dans lot.valeurs
  s = s + v
 finpour
 fil.envoyer({nom = lot.nom, somme = s})
finprocedure
