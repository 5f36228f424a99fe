&& Structures de contrôle : si, boucles, faire cas, sortir et boucler.
local total = 0
pour i = 1 a 10
 si i % 2 = 0
  boucler
 sinonsi i > 7
  sortir
 finsi
 total += i
finpour
? "impairs jusqu'à 7 :", total, 'i =', i

n = 3
tantque n > 0
 ?? n
 n -= 1
fintantque
? ''

pour x = 1 a 2 pas 0.5
 ?? x, ''
finpour
? ''

pour i = 10 a 1 pas -3
 ?? i, ''
finpour
? ''

procedure classe(n)
 faire cas
  cas n < 0
   retourner 'négatif'
  cas n = 0
   retourner 'zéro'
  autrement
   retourner 'positif'
 fincas
finprocedure
? classe(-2), classe(0), classe(5)

t = {'a', 'b', nom = 'c'}
pour chaque k, v dans t
 ?? k + '=' + v, ''
 inserer 'ignoré' dans t
finpour
? ''
? #t
