&& Types et familles des contrôles faits par le paquet.
fen = interface.fenetre()
k = interface.cases({"un", 2, vrai})
r = interface.radio("a", "b", "c")
n = interface.compteur()
fen:ajouter(k, r, n)
? fen.texte, k.genre, r.genre, n.genre, r.valeur, k.valeur, n.min, n.max
? k.famille, r.famille, n.famille
fen:fermer()
