&& Fonctions intégrées de nombres et de tables : sortes de résultats,
&& égalités et NaN de max/min, tri stable et protocole du comparateur.
procedure essai(f, a, b, c)
 essayer
  ? appeler(f, a, b, c)
 capturer e
  ? e
 finessayer
finprocedure

? abs(-5), abs('-3,5'), abs(vrai), entier(2.7), entier(-2.7), plancher(-2.5), plafond(-2.5)
? entier(9e15 - 1), entier(9e15), entier(1e20)
? arrondi(2.5), arrondi(-2.5), arrondi(1234.5678, 2), arrondi(1234, -2), arrondi(0.125, 2)
? racine(16), racine(2), racine(-0.0)
? mod(7, 3), mod(-7, 3), mod(7, -3), mod(-7, -3), mod(7.5, 2), mod('7', '3')
? max(3, 7.5, 2), min('pomme', 'abricot', 'poire'), max('10', '9'), max(4)
? max(1, log(-1), 3), max(log(-1), 5), min(2, 2.0, 1 + 1)
? atan(1, -1), atan(1), log(8, 2), log(0), exp(0), pi()
? aleatoire(1), aleatoire(0), aleatoire(-5)
essai(@racine, -1)
essai(@mod, 7, 0)
essai(@max, 1, 'a')
essai(@aleatoire, 2.5)
essai(@arrondi, 'x', {})
essai(@atan, 1, nul)

t = {}
t[1] = 10
t[2] = 20
t.a = 'x'
t.b = 'y'
? joindre(clefs(t), ','), joindre(valeurs(t), ','), taille(t), nbelements(t)
t.a = nul
? joindre(clefs(t), ','), aclef(t, 'A'), aclef(t, 'B'), aclef(t)
l = {10, 20, 30}
inserer(l, nul)
inserer(l, nul, 99)
inserer(l, 40, 4)
inserer(l, 5, 1)
? joindre(l, ','), retirer(l), retirer(l, 1), joindre(l, ','), estnul(retirer({}))
essai(@inserer, l, 1, 0)
essai(@inserer, l, nul, nul)
essai(@retirer, l, 5)

&& Le comparateur est appelé avec (a, b), puis (b, a) si la réponse est
&& fausse ; la table n'est écrite qu'une fois le tri fini.
journal = ''
procedure avant(a, b)
 journal = journal + a + b + ' '
 retourner a < b
finprocedure
s = {'c', 'e', 'a', 'd', 'b'}
? trier(s, @avant) = s, joindre(s, ',')
? rogner(journal)
fiches = {{k = 2, n = 'a'}, {k = 1, n = 'b'}, {k = 2, n = 'c'}, {k = 1, n = 'd'}, {k = 3, n = 'e'}, {k = 1, n = 'f'}}
procedure parclef(x, y)
 retourner x.k < y.k
finprocedure
trier(fiches, @parclef)
noms = ''
pour chaque f dans fiches
 noms = noms + f.n
finpour
? noms
m = {3, 'a', 1}
essai(@trier, m)
? joindre(m, ',')
essai(@trier, m, 5)
procedure jamais(x, y)
 retourner faux
finprocedure
? joindre(trier({5, 3, 9, 1}, @jamais), ',')

? type(), type(1.5), type(@avant), type({}), estnul(faux), vide(0.0), vide(' ' + car(9)), vide(car(160)), vide(t)
v = {x = 1}
v.x = nul
? vide(v), vide({nul}), vide(log(-1))
