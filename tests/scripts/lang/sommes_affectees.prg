&& v = a + b, a - b, a * b sur des locales et des globales, seules ou
&& seules dans une boucle « pour » : entiers (débordement compris), réels,
&& mélange des deux, textes joints par +, métaméthode __add, nul, table,
&& une cible qui change de genre ; puis les limites de « pour » (réelles,
&& négatives, au-delà de 2^53, NaN) et la variable de boucle changée.
procedure ajoute(a, b)
 retourner 'ajoute'
finprocedure

procedure essai(f)
 essayer
  appeler(f)
 capturer e
  ? e
 finessayer
finprocedure

procedure locales
 local s = 9223372036854775807, i = 1, k = 2.5, t = 'x', u
 s = s + i
 ? s
 s = s - i
 ? s
 s = s * 3
 ? s
 k = k + k
 ? k
 k = k * 0.5
 ? k
 u = i + k
 ? u
 u = k - i
 ? u
 u = i * 2
 ? u
 t = t + i
 ? t
 t = t + k
 ? t
 t = t + t
 ? t
 u = t + 1
 ? u
 u = i + t
 ? u
 local obj = {}
 fixermetatable obj, {__add = @ajoute}
 u = obj + 1
 ? u
 u = i + obj
 ? u
 u = obj
 u = i + 1
 ? u
 local v = 1
 v = 5 * 0
 v = v + 1.0
 ? v
finprocedure

procedure erreurs
 local n, i = 1
 n = n + i
finprocedure

procedure erreurs2
 local n = {}, i = 1
 n = n - i
finprocedure

procedure erreurs3
 local n = 'a', i = 1
 n = n * i
finprocedure

procedure boucles
 local s = 0
 pour i = 1 a 10
  s = s + i
 finpour
 ? s
 s = 0
 pour i = 10 a 1 pas -3
  s = s - i
 finpour
 ? s
 s = 1
 pour i = 1 a 70
  s = s * 3
 finpour
 ? s
 s = 0.5
 pour i = 1 a 4
  s = s + i
 finpour
 ? s
 s = ''
 pour i = 1 a 5
  s = s + i
 finpour
 ? s
 s = 0
 pour i = 1 a 3.5
  s += i
 finpour
 ? s
 s = 0
 pour i = -1 a -4.5 pas -1
  s -= i
 finpour
 ? s
 s = 0
 pour i = 1 a 0
  s = s + 1
 finpour
 ? s
 s = 0
 pour i = 9007199254740990 a 9007199254740993
  s = s + 1
 finpour
 ? s
 s = 0
 pour i = 9223372036854775806 a 9223372036854775807.0
  s = s + 1
 finpour
 ? s, i
 s = 0
 pour i = 1 a (1e308 * 10) - (1e308 * 10)
  s = s + 1
  si s >= 5
   sortir
  finsi
 finpour
 ? s, i
 s = 0
 pour i = 1 a 1e308 * 10
  s = s + 1
  si s >= 3
   sortir
  finsi
 finpour
 ? s, i
 s = 0
 pour i = 1 a 10
  i = i + 2
 finpour
 ? i
 pour i = 1 a 10
  i = i + 0.5
 finpour
 ? i
 essayer
  pour i = 1 a 10
   i = i + 'a'
  finpour
 capturer e
  ? e
 finessayer
 s = 0
 pour i = 1 a 5
  s = s + nul
 finpour
finprocedure

locales()
essai(@erreurs)
essai(@erreurs2)
essai(@erreurs3)
essayer
 boucles()
capturer e
 ? e
finessayer

g = 9223372036854775807
un = 1
g = g + un
? g
g = g - 1
? g
g = g * 2
? g
g = 1.5
g = g + 1.5
? g
g = g * un
? g
g = 'a'
g = g + un
g = g + 2.5
? g
g = 0
pour i = 1 a 100
 g = g + i
finpour
? g
h = 3
h = h + 0.5
? h
essayer
 ghost = ghost + 1
capturer e
 ? e
finessayer
rien = nul
essayer
 rien = rien - 1
capturer e
 ? e
finessayer

&& Une erreur dans le corps d'une boucle d'une seule instruction nomme sa
&& ligne.
procedure finale
 local s = 0
 pour i = 1 a 3
  s = s + {}
 finpour
finprocedure

finale()
