&& Un appel dont un argument échoue après que les précédents sont déjà
&& évalués dans les locales de l'appelé : ces places sont rendues vides, et
&& les appels suivants y trouvent des locales neuves.
fonction echoue()
 erreur 'argument refusé'
finfonction

fonction deux(a, b)
 retourner a
finfonction

fonction methode(self, x)
 retourner x
finfonction

fonction essai()
 local o = {m = @methode}
 essayer
  deux({'reste'}, echoue())
 capturer e
  ? e
 finessayer
 essayer
  o:m(echoue())
 capturer e
  ? e
 finessayer
 retourner 'repris'
finfonction

fonction huit(a, b, c, d, e, f, g, h)
 ? a, b, c, d, e, f, g, h
finfonction

pour i = 1 a 3
 ? essai()
 huit()
finpour
? deux(1, 2)
