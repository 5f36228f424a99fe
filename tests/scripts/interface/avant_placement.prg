&& Ce qu'un programme donne à ses contrôles avant de les placer dans une
&& fenêtre est gardé et montré une fois placés : colonnes et lignes d'une
&& grille, état d'un bouton, éléments d'une liste, texte d'une saisie,
&& bulle d'aide. Le focus, qui n'a de sens que dans une fenêtre, est refusé
&& avec un message. Un clic sur la deuxième ligne de la grille la choisit.
procedure choix(ev)
 ? "choisie", g:selection(), g:cellule(g:selection(), "nom")
 interface.quitter()
finprocedure

g = interface.grille()
g:ajoutercolonne("nom", "Nom")
g:ajoutercolonne({nom = "qte", titre = "Quantité", genre = "nombre"})
g:ajouterligne("Alice", 12)
g:ajouterligne("Bruno", 7)
g.hauteur = 200
g.surselection = @choix
b = interface.bouton("Grisé")
b.etat = "grise"
b.infobulle = "bulle"
l = interface.liste()
l:ajouter("un", "deux", "trois")
l.hauteur = 80
s = interface.saisie()
s.texte = "gardé"
? "avant", g:nombrecolonnes(), g:nombre(), b.etat, l:nombre(), s.texte
essayer
 s:focus()
capturer err
 ? err
finessayer

fen = interface.fenetre({titre = "avant", largeur = 400, hauteur = 420})
fen:ajouter(b, s, l, g)
? "après", g:nombrecolonnes(), g:nombre(), g:cellule(2, "nom"), b.etat, b.infobulle, l:nombre(), l:element(3), s.texte
? "prêt"
