&& Un appel par nom suit ce que le nom désigne à chaque appel : la
&& fonction intégrée, puis une variable globale qui la masque, puis de
&& nouveau l'intégrée quand la globale ne vaut plus une procédure.
fonction decuple(x)
 retourner x * 10
finfonction

pour i = 1 a 5
 si i = 3
  abs = @decuple
 finsi
 si i = 5
  abs = 'texte'
 finsi
 ? abs(-i)
finpour
? longueur('abc'), longueur('abcd')
