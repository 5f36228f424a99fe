&& Opérateurs : arithmétique entière et réelle, textes, comparaisons.
? 9223372036854775807 + 1
? 7 / 2, 6 / 3, 7 % -3, -7 % 3, -7.5 % 2, 2 ^ 10
? '3' * '4', '3,5' * 2, vrai + 1
? '3' + '4', 1 .. 2, nul .. 'x', 'a' + 1.5
? 'B' < 'a', 'ab' < 'abc', 1 = 1.0, '1' = 1
? 'ab' $ 'cabd', 1 $ 123, #'été', #{1, 2, 3}
? 0 ou 5, nul ou 5, faux et f(), non nul

procedure essai(texte)
 essayer
  erreur texte
 capturer e
  retourner e
 finessayer
finprocedure

essayer
 x = 1 / 0
capturer e
 ? e
finessayer
essayer
 x = 'abc' * 2
capturer e
 ? e
finessayer
essayer
 x = 1 > '2'
capturer e
 ? e
finessayer
essayer
 x = {} + 1
capturer e
 ? e
finessayer
? essai('message')
