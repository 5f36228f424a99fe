&& Une grille montrée : colonnes de chaque genre, pied, format, rupture ;
&& un clic sur le bouton ajoute une ligne et trie, la fenêtre étant ouverte.
procedure ajout(ev)
 ? "ajout", g:ajouterligne("Zoé", 99.5, "20240101", "1", "", "B"), g:valeurpied("qte")
 g:trier("qte", faux)
 t = g:trouver("zoé")
 ? "trouvée", t.ligne, t.colonne
 g:fixercellule(t.ligne, "nom", "ZOÉ")
 ? "cellule", g:cellule(t.ligne, 1)
 ? "fait"
finprocedure

fen = interface.fenetre({titre = "grille", largeur = 760, hauteur = 360})
b = interface.bouton("Ajouter")
b.surclic = @ajout
g = interface.grille({multi = vrai})
g.hauteur = 280
fen:ajouter(b, g)
g:ajoutercolonne("nom", "Nom")
g:ajoutercolonne({nom = "qte", titre = "Quantité", genre = "nombre", largeur = 100, decimales = 2})
g:ajoutercolonne("date", "Date", "date")
g:ajoutercolonne("ok", "Ok", "case", 60)
g:ajoutercolonne("voir", "Voir", "bouton", 80)
g:ajoutercolonne({nom = "cat", titre = "Catégorie", genre = "combo", choix = {"A", "B", "C"}})
g:fixerlibellebouton("voir", "Ouvrir")
g:ajouterligne("Alice", 12, "20240315", "1", "", "A")
g:ajouterligne("Bruno", "150", "20231201", "0", "", "B")
g:ajouterligne("Chloé", "7,25", "20240101", "1", "", "A")
g:ajouterligne("Denis", "mot", "", "0", "", "C")
g:fixerpied("qte")
g:fixerpied("nom", "nombre")
g:ajouterformat("qte", ">", 100, {fond = "#FFD0D0", texte = "#A00000"})
g:ajouterformat("ok", "=", "1", {fond = "#D8F0D8", ligneentiere = vrai})
g:fixerrupture("cat")
g:selectionner(1)
? "lignes", g:nombre(), g:valeurpied("qte")
? "prêt"
interface.executer()
