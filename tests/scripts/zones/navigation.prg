&& Navigation dans une zone : début et fin de fichier, aller, sauter, numenr.
ouvrirbase(':memoire:')
sql "create table vide(id integer primary key, nom varchar)"
sql "create table clients(id integer primary key, nom varchar, ville varchar)"
pour i = 1 a 10
 sql "insert into clients values (?, ?, ?)" avec i, 'client ' + i, sisinon(i % 2 = 0, 'Paris', 'Lyon')
finpour

&& Une table vide est en fin de fichier dès l'ouverture.
utiliser vide
? 'vide :', nbenr(), numenr(), fdf(), ddf(), alias()
aller haut
? 'haut :', fdf(), numenr()
aller bas
? 'bas :', fdf(), numenr()
? 'champ en fin de fichier :', nom, estnul(nom), taille(clefs(enregistrement()))

utiliser clients
? 'clients :', alias(), nbenr(), numenr(), id, nom, fdf()
aller 0
? 'aller 0 :', fdf(), numenr(), estnul(nom)
aller 999
? 'aller 999 :', fdf(), numenr()
aller 10
? 'aller 10 :', numenr(), id, fdf()
aller bas
? 'aller bas :', numenr(), id
aller 2
sauter -5
? 'sauter -5 :', numenr(), ddf(), id
sauter
? 'sauter :', numenr(), ddf(), id
sauter 3
? 'sauter 3 :', numenr(), id
sauter 100
? 'sauter 100 :', fdf(), numenr()
sauter -1
? 'sauter -1 :', numenr(), id
sauter 9223372036854775807
? 'sauter énorme :', fdf()
aller '3'
? 'aller texte :', numenr(), clients->nom, champ('NOM'), champ('nom', 'Clients')

&& Un parcours complet lit chaque enregistrement une fois, dans l'ordre.
total = 0
n = 0
parcourir
 total = total + id
 n = n + 1
finparcourir
? 'parcours :', n, total, fdf(), numenr()

&& Une seconde zone, la sélection, les fonctions avec alias.
utiliser clients alias cl ordre 'id desc' filtre "ville = 'Paris'"
? 'cl :', alias(), nbenr(), id, fdf('clients'), numenr('CLIENTS'), nbenr('cl')
selectionner clients
? 'sélection :', alias(), numenr(), cl->id, clients->id
essayer
 selectionner inconnue
capturer e
 ? e
finessayer
? 'toujours :', alias()
essayer
 ? fdf('nulle')
capturer e
 ? e
finessayer
essayer
 ? cl->inexistant
capturer e
 ? e
finessayer
essayer
 ? champ('inexistant', 'cl')
capturer e
 ? e
finessayer

&& M-> désigne les variables tant qu'aucune zone ne s'appelle M.
nom = 'variable'
? 'M :', M->nom, nom
utiliser clients alias m
? 'zone M :', m->nom

&& fermer, utiliser sans table, zone courante absente.
fermer pas_ouverte
fermer m
? 'après fermer :', alias()
selectionner cl
utiliser
? 'après utiliser :', alias(), nbenr('clients')
fermer tout
essayer
 ? fdf()
capturer e
 ? e
finessayer
utiliser
essayer
 aller haut
capturer e
 ? e
finessayer
