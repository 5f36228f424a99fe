&& Arbres binaires de profondeur 4 à 14 : récursion et allocation.
fonction arbre(p)
 si p = 0
  retourner {}
 finsi
 retourner {g = arbre(p - 1), d = arbre(p - 1)}
finfonction

fonction verifier(a)
 si a.g = nul
  retourner 1
 finsi
 retourner 1 + verifier(a.g) + verifier(a.d)
finfonction

fonction arbres(max)
 local longue = arbre(max)
 local total = 0
 local p = 4
 tantque p <= max
  local iterations = 2 ^ (max - p + 4)
  pour i = 1 a iterations
   total += verifier(arbre(p))
  finpour
  p += 2
 fintantque
 retourner chaine(total) + ' ' + verifier(longue)
finfonction

? arbres(14)
