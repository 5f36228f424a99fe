&& JSON dans les deux sens, empreintes et identifiants, puis une erreur
&& d'une fonction intégrée qui n'est pas capturée.
procedure essai(f, a)
 essayer
  ? appeler(f, a)
 capturer e
  ? e
 finessayer
finprocedure
procedure rien()
finprocedure

t = {}
t[1] = 'a'
t[3] = 'c'
? json({1, 2, 3}), json(t), json({5, nom = 'x'}), json({}), json()
? json(3.0), json(2.5), json(1e16), json(-0.0), json(@rien), json({vrai, nul})
? json({'é', car(1) + car(34) + car(92) + car(10)})
? json({[1] = 'a', ['1'] = 'b', x = {y = {}}})
r = {}
r.moi = r
essai(@json, r)
essai(@json, {1, log(-1)})
d = dejson('{"nom": "Ada", "Age": 36, "vide": null, "l": [1, null, 2.5, "x"]}')
? joindre(clefs(d), ','), d.nom, d.age, joindre(d.l, ','), json(d)
? dejson('"s"'), dejson('12'), dejson('true'), estnul(dejson('null')), type(dejson('123456789012345678901234567890'))
u = dejson('{"1": "un"}')
? u['1'], estnul(u[1]), nbelements(dejson('{"a": null}'))
essai(@dejson, '{x')

? hachage(''), hachage(12) = hachage('12'), hachage(nul) = hachage('')
? hachage('abc')
h = hachermdp('secret')
? gauche(h, 21), verifiermdp('secret', h), verifiermdp('autre', h), verifiermdp('secret', 12), verifiermdp('secret', 'x$y')
? longueur(mdpaleatoire()), longueur(mdpaleatoire(3)), longueur(mdpaleatoire(500))
id = uuid()
? longueur(id), souschaine(id, 9, 1) + souschaine(id, 14, 1) + souschaine(id, 19, 1) + souschaine(id, 24, 1), souschaine(id, 15, 1), contient('89ab', souschaine(id, 20, 1)), id = minuscule(id), id <> uuid()
? paquet('ES') = paquet('es'), paquet('es') = es
essai(@paquet, 'Inconnu')

procedure lire(texte)
 retourner dejson(texte)
finprocedure
? 'avant'
x = lire('[1, 2')
? 'jamais'
