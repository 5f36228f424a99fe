&& Le pendant de bench/langues/pixel.prg sur un objet fichier du paquet es
&& (métatable par interpréteur, __index = table des méthodes) : 10^6 appels
&& f:vider() et 10^6 lectures d'un champ. bench/objets.sh compare les deux.
fonction mesurer(n)
 local f = es.ouvrir("/dev/null", "r")
 local vus = 0
 local somme = 0
 pour i = 1 a n
  si f:vider() <> nul
   vus += 1
  finsi
  si f.fermer <> nul
   somme += 12288
  finsi
 finpour
 f:fermer()
 retourner vus + somme
finfonction

? mesurer(1000000)
