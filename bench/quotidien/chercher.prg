&& 10 000 chercher dans une zone de 100 000 lignes ordonnée par nom.
ouvrirbase(':memoire:')
sql "create table clients(id integer primary key, nom varchar, montant integer)"
sql "insert into clients select i, 'client' || ((i * 7919) % 100000), i % 1000 from range(100000) t(i)"
utiliser clients ordre 'nom'
trouves = 0
somme = 0
x = 42
pour i = 1 a 10000
 x = (x * 1103515245 + 12345) % 2147483648
 chercher 'client' + (x % 110000)
 si trouve()
  trouves += 1
  somme += id
 finsi
finpour
? chaine(trouves) + ' ' + somme
