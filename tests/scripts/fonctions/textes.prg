&& Fonctions intégrées de texte : caractères et octets, découpage,
&& formats de nombres, encodages et messages d'erreur.
procedure essai(f, a, b, c)
 essayer
  ? '<' + appeler(f, a, b, c) + '>'
 capturer e
  ? e
 finessayer
finprocedure

? longueur('été'), longueur(12345), longueur(nul), longueur({1, 2, 3, nom = 'x'})
? souschaine('abcdef', 3, 2), souschaine('abcdef', 0, 3), souschaine('abcdef', 5, 10), souschaine('abcdef', 2)
? '[' + souschaine('abcdef', 7) + souschaine('abcdef', 2, 0) + ']'
? gauche('héllo', 2), droite('héllo', 4), droite('héllo', 10), '[' + gauche('héllo', -1) + ']'
? position('lo', 'héllo'), position('z', 'héllo'), position('', 'héllo')
? majuscule('élève'), minuscule('ÇA'), '[' + rogner(car(9) + ' x y ' + car(10)) + ']'

&& Largeur et décimales : arrondi au plus proche, moitiés loin de zéro,
&& jamais de coupe.
? '[' + chaine(3.14159, 8, 2) + ']', '[' + chaine(42, 5) + ']', '[' + texte(-7, 4) + ']'
? chaine(2.5, 0), chaine(-2.5, 0), chaine(0.5, 0), chaine(123456, 3), chaine(vrai, 5)
? chaine(2.675, 0, 2), chaine(1.005, 0, 2), chaine(-0.125, 0, 2), chaine(1 / 3, 0, 20)
? valeur('12,5'), valeur(' 42 '), valeur('abc'), valeur(vrai), estnul(nombre('abc')), nombre('-7')

? remplacertexte('aaa', 'aa', 'b'), remplacertexte('aaa', '', 'x'), remplacertexte('abab', 'ab', 'abab')
d = decouper('a,,b,')
? taille(d), '[' + joindre(d, '|') + ']', taille(decouper('')), joindre(decouper('a--b', '--'), '+')
? joindre({1, 2.5, 'x'}, ', '), joindre({1, 2, 3}), '[' + joindre({}, ';') + ']'
&& Les éléments sont convertis avant le séparateur (ordre des __tostring).
journal = ''
procedure montre(t)
 journal = journal + t.nom
 retourner t.nom
finprocedure
procedure marque(nom)
 local t = {nom = nom}
 fixermetatable t, {__tostring = @montre}
 retourner t
finprocedure
? joindre({marque('a'), 2, marque('b')}, marque('-')), journal
? contient({1, 'a', {}}, 1.0), contient({1, 'a'}, 'A'), contient({x = 'y'}, 'x'), contient('bonjour', 'jour')
? commencepar('bonjour', ''), finitpar('bonjour', 'jour'), commencepar('bon', 'bonjour')
? url('a b/é~'), html('&<>"' + "'" + 'é')
? car(72, 105), '[' + car() + ']', code('é'), code('abc', 3), estnul(code('abc', 4)), estnul(code('abc', 0))
? '[' + espace(3) + ']', '[' + espace(-2) + ']', repliquer('ab', 3), '[' + repliquer('ab', 0) + ']'

essai(@texte, 1, 'abc')
essai(@chaine, 5, nul)
essai(@gauche, 'abc', 1.5)
essai(@car, 65, 1114112)
essai(@joindre, 'a,b')
essayer
 ? remplacertexte('a', 'b')
capturer e
 ? e
finessayer
