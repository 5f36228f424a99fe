&& Tableaux : colonnes, lignes, cellules, bornes, tri numérique, ligne
&& courante qui garde son numéro, erreurs d'arguments.
fen = interface.fenetre({titre = "tableaux"})
t = interface.tableau()
? t:ajouterligne("avant"), t:nombre(), t:selection(), t:cellule(1, 1) = ""
fen:ajouter(t)
&& La ligne donnée avant le placement est restée ; la suite part d'un tableau vide.
? "placé", t:nombre(), t:cellule(1, 1)
t:vider()
t:ajoutercolonne("Nom")
t:ajoutercolonne("Âge", 60, "droite")
? t:ajouterligne("Léa", "9"), t:ajouterligne({"Marc", "10"}), t:ajouterligne("Zoé", "2", "en trop"), t:nombre()
? t:selection(), t:cellule(1, 1), t:cellule(3, 3), "[" .. t:cellule(1, 3) .. "]", "[" .. t:cellule(0, 1) .. "]", "[" .. t:cellule(4, 1) .. "]"
t:fixercellule(1, 5, "cinq")
? longueur(t:ligne(1)), "[" .. t:cellule(1, 3) .. "]", "[" .. t:cellule(1, 4) .. "]", t:cellule(1, 5)
t:fixercellule(1, 0, "non")
t:fixercellule(9, 1, "non")
? longueur(t:ligne(0)), longueur(t:ligne(9)), t:ligne(2)[1], t:ligne(2)[2]
t:trier(2)
? t:cellule(1, 1), t:cellule(2, 1), t:cellule(3, 1)
t:trier(2, faux)
? t:cellule(1, 1), t:cellule(2, 1), t:cellule(3, 1)
t:trier(1, nul)
? t:cellule(1, 1), t:cellule(2, 1), t:cellule(3, 1)
t:selectionner(2)
? t:selection()
t:supprimer(1)
? t:selection(), t:cellule(t:selection(), 1)
t:insererligne(0, "Abel", "30")
t:insererligne(99, {"Yves", "40"})
? t:nombre(), t:cellule(1, 1), t:cellule(4, 1)
t:supprimer(4)
t:supprimer(0)
? t:nombre()
t:vider()
? t:nombre(), t:selection()
t:ajouterligne("a")
? t:nombre(), t:cellule(1, 1)
essayer
 t:cellule(1)
capturer err
 ? err
finessayer
essayer
 t:fixercellule(1, 1)
capturer err
 ? err
finessayer
essayer
 t:trier()
capturer err
 ? err
finessayer
fen:fermer()
