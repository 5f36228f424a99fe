&& Console input read with each format, then line by line to the end;
&& a closed input gives nul, never a wait.
es.ecrire("nom ? ")
nom = es.lire()
? "[" .. nom .. "]"
n = es.lire("n")
? n * 2
? es.lire("L") = "avec fin\n"
? es.lire("t")
pour chaque l dans es.lignes()
  es.ecrire("<", l, ">")
finpour
? ""
? es.lire() = nul, es.lire("n") = nul
es.erreur:ecrire("sur l'erreur\n")
