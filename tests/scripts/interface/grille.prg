&& La grille de saisie : colonnes, lignes, cellules, sélection, tri et
&& recherche sur une grille placée dans une fenêtre jamais montrée ; puis
&& une grille pas encore placée et les erreurs d'arguments.
procedure essai(f, a, b, c, d, e)
 essayer
  f(a, b, c, d, e)
 capturer err
  ? err
 finessayer
finprocedure

&& Une ligne de la grille, ses cellules entre crochets.
procedure montrer(g, i)
 l = g:ligne(i)
 s = ""
 pour j = 1 a longueur(l)
  s = s .. "[" .. l[j] .. "]"
 finpour
 ? i, s
finprocedure

&& Hors fenêtre la grille n'a pas encore d'identifiant, mais ses colonnes et
&& ses lignes sont gardées comme dans une grille placée.
hors = interface.grille()
ch = hors:ajoutercolonne("a")
? "hors", ch <> nul, hors:nombrecolonnes(), hors:ajouterligne(1, 2), hors:nombre()
? "hors", "[" .. hors:cellule(1, 1) .. "]", hors:colonne(1) = nul, hors:selection(), longueur(hors:ligne(1))

fen = interface.fenetre({titre = "grille", largeur = 600, hauteur = 300})
g = interface.grille({multi = vrai})
fen:ajouter(g)
? g.famille
a = g:ajoutercolonne("nom")
b = g:ajoutercolonne({nom = "qte", genre = "NOMBRE", largeur = 80, decimales = 99})
c = g:ajoutercolonne("actif", "Actif ?", "case")
d = g:ajoutercolonne({nom = "2", titre = "Deux", genre = "inconnu"})
? "colonnes", g:nombrecolonnes()
&& Un nom (toute casse), une légende, un numéro, vrai : le même objet.
? "même", g:colonne("nom") = a, g:colonne("NOM") = a, g:colonne(1) = a, g:colonne(vrai) = a
? "même", g:colonne("actif ?") = c, g:colonne(4.0) = d, g:colonne(2) = b
? "absente", g:colonne("zz") = nul, g:colonne(9) = nul, g:colonne(0) = nul

&& Lignes : une table de valeurs, des valeurs séparées, aucune.
? "ajout", g:ajouterligne({1, 2.5, vrai}), g:ajouterligne("b", 10, "0", "x", "au-delà"), g:ajouterligne()
montrer(g, 1)
montrer(g, 2)
montrer(g, 3)
&& Une chaîne est toujours un nom, même "2" ; 2, 2.0 et vrai des numéros.
? "cellules", g:cellule(2, "qte"), g:cellule(2, 2), g:cellule(2, 2.0), g:cellule(2, vrai), g:cellule(2, "2")
? "hors plage", "[" .. g:cellule(0, 1) .. "]", "[" .. g:cellule(9, 1) .. "]", "[" .. g:cellule(1, 9) .. "]", "[" .. g:cellule(1, "zz") .. "]", longueur(g:ligne(9))
g:fixercellule(3, "NOM", "c")
g:fixercellule(3, 2, 7)
g:fixercellule(1, 3)
g:fixercellule(9, 1, "rien")
montrer(g, 1)
montrer(g, 3)
g:insererligne(0, "haut")
g:insererligne(99, "bas", 1)
g:modifierligne(2, "A", 3, "1", "y", "z", "perdu")
g:modifierligne(99, "rien")
g:supprimerligne(99)
g:supprimerligne(4)
? "nombre", g:nombre()
pour i = 1 a g:nombre()
 montrer(g, i)
finpour

&& Sélection : numéros comptés depuis le haut, -1 au-delà.
? "sélection", g:selection(), g:nombreselection()
g:selectionner(3)
g:selectionner(1)
g:selectionner(99)
? "sélection", g:selection(), g:selection(2), g:selection(3), g:selection(0), g:nombreselection()
g:deselectionner(1)
? "sélection", g:selection(), g:nombreselection()
g:toutselectionner()
? "tout", g:nombreselection()
u = interface.grille()
fen:ajouter(u)
u:ajoutercolonne("x")
u:ajouterligne("1")
u:ajouterligne("2")
u:selectionner(1)
u:selectionner(2)
u:toutselectionner()
? "simple", u:selection(), u:nombreselection()

&& Recherche : sans casse, exacte ou non, depuis une ligne.
? "chercher", g:chercher("nom", "A"), g:chercher(1, "a", faux), g:chercher("nom", "AU", faux), g:chercher(1, "a", faux, 3), g:chercher(1, "zz"), g:chercher("zz", "a")
t = g:trouver("Y")
? "trouver", t.ligne, t.colonne
t = g:trouver("")
? "trouver", t.ligne, t.colonne
t = g:trouver("introuvable")
? "trouver", t.ligne, t.colonne

&& Tri : numérique sur une colonne nombre, texte sinon ; stable.
s = interface.grille()
fen:ajouter(s)
s:ajoutercolonne("n", "N", "nombre")
s:ajoutercolonne("t")
s:ajouterligne(10, "10")
s:ajouterligne(9, "9")
s:ajouterligne("1,5", "b")
s:ajouterligne(9, "a")
s:trier("n")
? "n croissant", s:cellule(1, 2), s:cellule(2, 2), s:cellule(3, 2), s:cellule(4, 2)
s:trier("n", faux)
? "n décroissant", s:cellule(1, 2), s:cellule(2, 2), s:cellule(3, 2), s:cellule(4, 2)
s:trier(2)
? "t croissant", s:cellule(1, 2), s:cellule(2, 2), s:cellule(3, 2), s:cellule(4, 2)
s:trier("T", faux)
? "t décroissant", s:cellule(1, 2), s:cellule(2, 2), s:cellule(3, 2), s:cellule(4, 2)
s:vider()
? "vidé", s:nombre(), s:nombrecolonnes()
t = s:trouver("")
? "trouver", t.ligne, t.colonne

&& Erreurs : la colonne, puis l'ordre de lecture des arguments.
essai(g.cellule, g, 1, 2.5)
essai(g.cellule, g, 1)
essai(g.cellule, g, 1, {})
essai(g.cellule, g, "x", 1)
essai(g.cellule, nul, 1, 1)
essai(g.colonne, g, nul)
essai(g.trier, g)
essai(g.chercher, g, 2.5)
essai(g.chercher, g, 2.5, "a", faux, "x")
essai(g.fixercellule, g, 1, 2.5, "v")
essai(g.ajoutercolonne, g)
essai(g.ajoutercolonne, g, "n", "t", "texte", "large")
essai(g.selection, g, "x")
essai(g.trouver, g)
essai(g.ligne, g, 1.5)
fen:fermer()
