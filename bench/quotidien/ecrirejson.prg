&& json.encoder d'un tableau de 160 000 fiches (environ 18 Mo de texte),
&& trois fois. Avec PREPARATION_SEULE dans l'environnement, les fiches faites
&& seulement.
procedure fiches(n)
 local villes = {'Paris', 'Lyon', 'Nice', 'Lille', 'Nantes', 'Brest', 'Dijon'}
 local t = {}
 local x = 42
 pour i = 1 a n
  x = (x * 1103515245 + 12345) % 2147483648
  t[i] = {id = i, nom = 'client' + (x % 100000), ville = villes[x % 7 + 1], montant = x % 100000, taux = ((x % 1000) * 2 + 1) / 8, actif = x % 3 = 0, notes = {x % 7, x % 11, x % 13}}
 finpour
 retourner t
finprocedure
d = fiches(160000)
si systeme.env("PREPARATION_SEULE") <> nul
 ? 'preparation'
sinon
 total = 0
 pour k = 1 a 3
  s = json.encoder(d)
  total += #s
 finpour
 ? chaine(total) + ' ' + #s
finsi
