&& Le fichier principal ouvre une fenêtre et se termine : le programme
&& reste en vie jusqu'à la fermeture de la fenêtre.
procedure clic(ev)
 ? "clic"
 fen:fermer()
 fen:fermer()
finprocedure

procedure ouverte(ev)
 ? "ouverte"
finprocedure

fen = interface.fenetre({titre = "retour", largeur = 200, hauteur = 100, disposition = "bordure"})
b = interface.bouton("Fermer")
b.surclic = @clic
fen.surouverture = @ouverte
fen:ajouter(b)
? "principal fini"
