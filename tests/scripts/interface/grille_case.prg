&& Une colonne « case » montre cochées les cellules vrai (en toute casse)
&& comme celles qui valent 1 ; un clic sur une case vrai la passe à faux,
&& un second la remet à vrai : le programme relit la forme qu'il a écrite.
procedure lire(ev)
 ? "cases", g:cellule(1, "ok"), g:cellule(2, "ok"), g:cellule(3, "ok"), g:cellule(4, "ok"), g:cellule(5, "ok")
finprocedure

&& Each toggle is told, so that the actions wait for it before the next click.
procedure change(ev)
 ? "change", ev.index
finprocedure

fen = interface.fenetre({titre = "cases", largeur = 300, hauteur = 260})
b = interface.bouton("Lire")
b.surclic = @lire
g = interface.grille()
g.hauteur = 200
g.surchangement = @change
fen:ajouter(b, g)
g:ajoutercolonne("nom", "Nom", "texte", 100)
g:ajoutercolonne("ok", "Ok", "case", 60)
g:fixermodifiable()
g:ajouterligne("vrai", vrai)
g:ajouterligne("faux", faux)
g:ajouterligne("VRAI", "VRAI")
g:ajouterligne("un", 1)
g:ajouterligne("zéro", "0")
? "prêt"
interface.executer()
