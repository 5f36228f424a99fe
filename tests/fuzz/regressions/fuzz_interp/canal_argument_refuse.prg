&& Un canal refusé pour son argument ne laisse rien derrière lui : rejoué
&& avec la détection de fuites avant chaque séance de fuzzing.
pour i = 1 a 50
 essayer
  c = tache.canal('x')
 capturer e
 finessayer
finpour
? e
