&& Gardes « si n OP k / retourner » en tête de fonction et arguments
&& « n + k », « n - k » : les valeurs entières suivent leur chemin court,
&& toutes les autres les règles des opérateurs (nombres, textes, nul).
fonction lt(n)
 si n < 2
  retourner 'oui'
 finsi
 retourner 'non'
finfonction
fonction le(n)
 si n <= 2
  retourner 'oui'
 finsi
 retourner 'non'
finfonction
fonction gt(n)
 si n > 2
  retourner 'oui'
 finsi
 retourner 'non'
finfonction
fonction ge(n)
 si n >= 2
  retourner 'oui'
 finsi
 retourner 'non'
finfonction
fonction eq(n)
 si n = 2
  retourner 'oui'
 finsi
 retourner 'non'
finfonction
fonction ne(n)
 si n <> 2
  retourner 'oui'
 finsi
 retourner 'non'
finfonction

fonction tous(n)
 retourner lt(n) + ' ' + le(n) + ' ' + gt(n) + ' ' + ge(n) + ' ' + eq(n) + ' ' + ne(n)
finfonction

pour chaque v dans {1, 2, 3, 1.5, 2.0, -9223372036854775807 - 1}
 ? v, tous(v)
finpour
? 'nul', eq(nul), ne(nul)
? 'texte', eq('2'), ne('2')
essayer
 ? lt('1')
capturer e
 ? e
finessayer
essayer
 ? ge(nul)
capturer e
 ? e
finessayer

&& Arguments n + k et n - k.
fonction id(x)
 retourner x
finfonction
pour chaque v dans {5, 9223372036854775807, -9223372036854775807 - 1, 2.5}
 ? v, id(v + 1), id(v - 1), id(v - -3), id(v + 0)
finpour
? id('4' + 1), id('4' - 1)
essayer
 ? id(nul - 1)
capturer e
 ? e
finessayer

&& Récursion : la garde et les arguments de fib.
fonction fib(n)
 si n < 2
  retourner n
 finsi
 retourner fib(n - 1) + fib(n - 2)
finfonction
? fib(20), fib(1.0), fib(2.5)
