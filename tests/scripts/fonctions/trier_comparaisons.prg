&& trier avec une procédure de comparaison : l'ordre et le nombre des
&& appels, la stabilité, une procédure qui écrit ses paramètres ou en a
&& d'autres, qui ne renvoie rien, qui renvoie autre chose qu'un booléen,
&& qui échoue (la table reste intacte) ; puis une erreur qui remonte de la
&& procédure de comparaison avec sa pile d'appels.
fonction parCle(a, b)
 retourner a.cle < b.cle
finfonction

fonction journal(a, b)
 appels = appels + 1
 traces += a.rang + '<' + b.rang + ' '
 retourner a.cle < b.cle
finfonction

fonction ecrase(a, b)
 local x = a.cle
 a = nul
 b = b.cle
 retourner x < b
finfonction

fonction troisieme(a, b, c)
 retourner c = nul et a.cle > b.cle
finfonction

fonction muette(a, b)
finfonction

fonction valeur(a, b)
 si a.cle < b.cle
  retourner 0
 finsi
 retourner
finfonction

fonction jamais(a, b)
 retourner faux
finfonction

fonction toujours(a, b)
 retourner vrai
finfonction

fonction casse(a, b)
 si a.cle = 3
  erreur 'clef 3 refusée'
 finsi
 retourner a.cle < b.cle
finfonction

fonction liste()
 local t = {}
 local cles = {5, 3, 8, 1, 3, 9, 2, 5, 7, 3}
 pour i = 1 a taille(cles)
  t[i] = {cle = cles[i], rang = i}
 finpour
 retourner t
finfonction

procedure montre(t)
 local s = ''
 pour chaque e dans t
  s += e.cle + '/' + e.rang + ' '
 finpour
 ? s
finprocedure

montre(trier(liste(), @parCle))
appels = 0
traces = ''
montre(trier(liste(), @journal))
? appels
? traces
montre(trier(liste(), @ecrase))
montre(trier(liste(), @troisieme))
montre(trier(liste(), @muette))
montre(trier(liste(), @valeur))
montre(trier(liste(), @jamais))
montre(trier(liste(), @toujours))
local t = liste()
essayer
 trier(t, @casse)
capturer e
 ? e
finessayer
montre(t)
local textes = {'poire', 'Pomme', 'abricot', 'figue'}
fonction longueur(a, b)
 retourner #a < #b
finfonction
trier(textes, @longueur)
? textes[1], textes[2], textes[3], textes[4]
fonction mauvaise(a, b)
 retourner a.cle < b
finfonction
trier(liste(), @mauvaise)
