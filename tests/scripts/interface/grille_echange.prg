&& Pieds, formats, rupture, modes de saisie et échanges CSV et JSON de la
&& grille ; les fichiers écrits sont relus par les modules csv et json de
&& Python, et aucune sauvegarde ratée n'abîme un fichier existant.
parametres mode

procedure essai(f, a, b, c, d, e)
 essayer
  f(a, b, c, d, e)
 capturer err
  ? remplacertexte(err, systeme.dossierprogramme(), "<programme>")
 finessayer
finprocedure

&& Ce que Python lit dans un fichier : CSV avec un séparateur, ou JSON.
procedure pycsv(chemin, sep)
 py = 'import csv,sys; print(list(csv.reader(open(sys.argv[1], newline="", encoding="utf-8"), delimiter=sys.argv[2])))'
 r = systeme.capturer("python3 -c '" .. py .. "' '" .. chemin .. "' '" .. sep .. "'")
 ? "csv", r.sortie
finprocedure

procedure pyjson(chemin)
 py = 'import json,sys; print(json.dumps(json.load(open(sys.argv[1], encoding="utf-8")), ensure_ascii=False, sort_keys=True))'
 r = systeme.capturer("python3 -c '" .. py .. "' '" .. chemin .. "'")
 ? "json", r.sortie
finprocedure

fen = interface.fenetre({titre = "échange", largeur = 600, hauteur = 300})
dossier = systeme.dossierprogramme()

&& Sous une limite de taille de fichier, une sauvegarde trop grosse échoue
&& en cours d'écriture : le fichier existant doit rester entier.
si mode = "limite"
 g = interface.grille()
 fen:ajouter(g)
 g:ajoutercolonne("texte")
 pour i = 1 a 2000
  g:ajouterligne("une ligne assez longue pour dépasser la limite " .. i)
 finpour
 ? "limite", g:enregistrercsv(dossier .. "/garde.csv"), g:enregistrerjson(dossier .. "/garde.json")
 systeme.quitter(0)
finsi

g = interface.grille()
fen:ajouter(g)
g:ajoutercolonne("n", "Valeur", "nombre")
g:ajoutercolonne("c")
g:ajouterligne(2, "1,5")
g:ajouterligne("mot", "2")
g:ajouterligne(4, "")

&& Pieds : sans genre une somme ; un nom inconnu aussi ; le texte du nombre
&& garde ".0".
? "sans pied", g:valeurpied("n")
g:fixerpied("n")
? "somme", g:valeurpied("n"), g:valeurpied("N", nul), g:valeurpied(1, "total")
? "genres", g:valeurpied("n", "Moyenne"), g:valeurpied("n", "nombre"), g:valeurpied("n", "min"), g:valeurpied("n", "MAX")
? "virgule", g:valeurpied("c", "somme"), g:valeurpied("c", "avg"), g:valeurpied("c", "count")
? "hors plage", g:valeurpied(9, "somme"), g:valeurpied("zz")
g:fixerpied(2, "moyenne")
? "pied c", g:valeurpied(2)

&& Formats et rupture : acceptés sans erreur, couleurs mal écrites comprises.
g:ajouterformat("n", ">", 100, {fond = "#FF000080", texte = "rouge", ligneentiere = vrai})
g:ajouterformat(2, "nonvide")
g:ajouterformat("zz", "=", "x", "pas une table")
g:effacerformats()
g:fixerrupture("c")
g:fixerrupture()
g:fixerrupture(0)
g:fixerrupture("n")
? "rupture", g:cellule(1, 1), g:cellule(2, 1), g:cellule(3, 1)
g:fixerrupture(nul)

&& Modes : la ligne passe avant la colonne, la colonne avant la grille ;
&& une case à cocher modifiable bascule à modifiercellule.
k = interface.grille()
fen:ajouter(k)
k:ajoutercolonne("ok", "Ok", "case")
k:ajoutercolonne("b", "B", "bouton")
k:ajouterligne("1", "x")
k:ajouterligne("1", "y")
k:modifiercellule(1, "ok")
? "non modifiable", k:cellule(1, 1)
k:fixermodifiable()
k:fixermodecolonne("OK", "LectureSeule")
k:modifiercellule(1, "ok")
? "lecture seule", k:cellule(1, 1)
k:fixermodeligne(1, "modifiable")
k:modifiercellule(1, 1)
k:modifiercellule(2, 1)
? "ligne modifiable", k:cellule(1, 1), k:cellule(2, 1)
k:fixermodecolonne(1, "n'importe")
k:modifiercellule(2, 1)
k:modifiercellule(1, "b")
k:fixerlibellebouton("b", "Voir")
k:fixerlibellebouton(9, "rien")
k:fixerremplissage("Automatique")
? "hérité", k:cellule(2, 1), k:cellule(1, 2)
hors = interface.grille()
hors:modifiercellule(1, 1)

&& CSV : champs cités quand il le faut, fin de ligne LF même à la fin.
x = interface.grille()
fen:ajouter(x)
x:ajoutercolonne("a;b")
x:ajoutercolonne("q")
x:ajouterligne("un", 'dit "oui"')
x:ajouterligne("deux" .. car(10) .. "lignes", "é")
? x:verscsv(";") = '"a;b";q' .. car(10) .. 'un;"dit ""oui"""' .. car(10) .. '"deux' .. car(10) .. 'lignes";é' .. car(10)
? "enregistré", x:enregistrercsv(dossier .. "/x.csv", ";"), x:enregistrercsv(dossier .. "/y.csv")
pycsv(dossier .. "/x.csv", ";")
pycsv(dossier .. "/y.csv", ",")
? "relu", x:chargercsv(dossier .. "/x.csv", ";"), x:nombre(), x:cellule(2, "A;B")
? "absent", x:chargercsv(dossier .. "/absent.csv"), x:nombre()
vide = interface.grille()
fen:ajouter(vide)
? "sans entête", vide:verscsv(",", faux) = car(10), vide:verscsv() = car(10)

&& decsv : toujours "," et une entête ; en mode programme, une grille qui a
&& des colonnes ignore les noms inconnus.
? "decsv", x:decsv("Q,autre,A;B" .. car(10) .. "1,2,3" .. car(10) .. "4,5,6"), x:nombre(), x:nombrecolonnes(), x:cellule(1, "q"), x:cellule(2, 1)
? "ajout", x:decsv("q" .. car(10) .. "7", vrai), x:nombre(), x:cellule(3, 2)
? "vide", x:decsv(""), x:nombre()
? "entête seule", x:decsv("q"), x:nombre()
n = interface.grille()
fen:ajouter(n)
? "crée", n:decsv("nom,qte" .. car(10) .. "a,1" .. car(10) .. "b,2,5" .. car(10)), n:nombrecolonnes(), n:valeurpied("qte", "somme")

&& JSON : nombres, cases et textes ; l'objet sans "rows" est refusé.
j = interface.grille()
fen:ajouter(j)
j:ajoutercolonne("nom")
j:ajoutercolonne("qte", "Qte", "nombre")
j:ajoutercolonne("ok", "Ok", "case")
j:ajouterligne("a", 12, "1")
j:ajouterligne("b", "12,5", "0")
j:ajouterligne('c "d"', "mot", "")
? j:versjson(faux)
? "enregistré", j:enregistrerjson(dossier .. "/j.json")
pyjson(dossier .. "/j.json")
fichier.ecrire(dossier .. "/rows.json", '{"rows": [{"nom": "r", "qte": 1.25, "ok": true}, ["s", null, false]]}')
fichier.ecrire(dossier .. "/objet.json", '{"nom": "r"}')
? "rows", j:chargerjson(dossier .. "/rows.json"), j:nombre(), j:cellule(1, "qte"), j:cellule(1, "ok"), "[" .. j:cellule(2, 2) .. "]", j:cellule(2, 3)
? "objet", j:chargerjson(dossier .. "/objet.json"), j:nombre()
? "absent", j:chargerjson(dossier .. "/absent.json"), j:nombre()

&& Sauvegardes ratées : le fichier existant reste octet pour octet.
fichier.ecrire(dossier .. "/garde.csv", "ancien;contenu" .. car(10))
fichier.ecrire(dossier .. "/garde.json", "[1]")
&& Une méthode de grille appelée sur un autre contrôle n'écrit rien.
autre = interface.bouton("pas une grille")
? "mauvais id", j.enregistrercsv(autre, dossier .. "/garde.csv"), j.enregistrerjson(autre, dossier .. "/garde.json"), fichier.lire(dossier .. "/garde.csv") = "ancien;contenu" .. car(10), fichier.lire(dossier .. "/garde.json")
? "dossier", j:enregistrercsv(dossier), j:enregistrerjson(dossier .. "/manquant/j.json")
&& Le programme lui-même, relancé sous la limite (le parent du shell).
moi = remplacertexte(systeme.capturer("readlink /proc/$PPID/exe").sortie, car(10), "")
limite = 'trap "" XFSZ; ulimit -f 16; exec "$0" limite'
r = systeme.capturer("bash -c '" .. limite .. "' '" .. moi .. "'")
? r.sortie
? "après", fichier.lire(dossier .. "/garde.csv") = "ancien;contenu" .. car(10), fichier.lire(dossier .. "/garde.json")

&& Erreurs : le séparateur avant le receveur ; la colonne.
essai(x.verscsv, nul, "")
essai(x.verscsv, x, "")
essai(x.chargercsv, nul, "f.csv", "")
essai(x.enregistrercsv, x, nul, ";")
essai(x.enregistrercsv, x, "f.csv", "")
essai(x.fixerpied, x, 2.5, "somme")
essai(x.fixerpied, x, 1, {})
essai(x.ajouterformat, x, nul)
essai(x.fixerrupture, x, 1.5)
essai(x.fixermodeligne, x, 1)
essai(x.decsv, x)
essai(x.chargerjson, x)
fen:fermer()
