&& Le fil : renvoie chaque message reçu, jusqu'à recevoir nul.
procedure principal(a, b)
 fil.envoyer({a, b, fil.estenfant()})
 tantque vrai
  m = fil.recevoir()
  si m = nul
   retourner
  finsi
  fil.envoyer(m)
 fintantque
finprocedure
