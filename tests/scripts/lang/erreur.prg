&& Une erreur d'exécution non capturée : message, pile d'appels, statut 1.
procedure calcul(n)
 retourner n / 0
finprocedure
procedure etape(n)
 retourner calcul(n) + 1
finprocedure
? 'avant'
? etape(1)
? 'jamais'
