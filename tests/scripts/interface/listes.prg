&& Listes et listes déroulantes : ajout avant et après placement, bornes,
&& élément courant qui suit son élément, recherche exacte, multi-sélection,
&& erreurs d'arguments dans l'ordre de lecture.
fen = interface.fenetre({titre = "listes"})
l = interface.liste()
? l:ajouter("avant"), l:nombre(), l:selection(), "[" .. l:element(1) .. "]", l:chercher("avant")
c = interface.combo("Lyon", "Paris")
m = interface.liste(vrai)
fen:ajouter(l, c, m)
&& L'élément donné avant le placement est resté ; la suite part d'une liste vide.
? "placée", l:nombre(), l:element(1)
l:vider()
? l:ajouter(), l:ajouter({"b", "d"}), l:ajouter("x", 2, vrai), l:nombre()
l:supprimer(5)
l:supprimer(4)
l:supprimer(3)
l:inserer(0, "a")
l:inserer(99, "e")
l:inserer(3, "c")
? l:nombre(), l:element(1), l:element(3), l:element(5), "[" .. l:element(0) .. "]", "[" .. l:element(6) .. "]"
? l:selection()
l:selectionner(3)
? l:selection()
l:supprimer(1)
? l:selection(), l:element(l:selection())
l:inserer(1, "z")
? l:selection(), l:element(l:selection())
l:supprimer(l:selection())
? l:selection(), l:element(l:selection())
l:modifier(2, "C")
l:modifier(0, "rien")
l:modifier(9, "rien")
? l:element(2), l:chercher("C"), l:chercher("c"), l:chercher("zz")
l:selectionner(99)
? l:selection()
l:deselectionner(99)
l:supprimer(0)
l:supprimer(99)
? l:nombre()
l:vider()
? l:nombre(), l:selection()
&& Une liste déroulante commence sur son premier élément.
? c:selection(), c:element(c:selection()), c:ajouter("Nice"), c:chercher("Nice"), c.famille, c.genre
&& Multi-sélection : la sélection s'étend, deselectionner retire.
? m:ajouter("a", "b", "c")
m:selectionner(3)
m:selectionner(2)
? m:selection()
m:deselectionner(2)
? m:selection()
m:selectionner(99)
? m:selection()
m:deselectionner(3)
? m:selection()
&& Erreurs : argument manquant, ordre de lecture, receveur.
essayer
 l:inserer("x", nul)
capturer err
 ? err
finessayer
essayer
 l:modifier(nul, nul)
capturer err
 ? err
finessayer
essayer
 l:element()
capturer err
 ? err
finessayer
essayer
 l.nombre()
capturer err
 ? err
finessayer
&& Une méthode de liste n'existe pas sur un bouton.
? interface.bouton().nombre = nul
fen:fermer()
