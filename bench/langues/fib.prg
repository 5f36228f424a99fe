&& Appels récursifs : fib(30), arithmétique entière et comparaisons.
fonction fib(n)
 si n < 2
  retourner n
 finsi
 retourner fib(n - 1) + fib(n - 2)
finfonction

? fib(30)
