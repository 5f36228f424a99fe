&& L'utilisateur ferme la fenêtre : surfermeture est appelée et
&& interface.fenetres() tombe à 0.
procedure fermee(ev)
 ? ev.genre, interface.fenetres()
finprocedure

fen = interface.fenetre({titre = "fermeture", largeur = 200, hauteur = 100})
fen.surfermeture = @fermee
? "prêt", interface.fenetres()
interface.executer()
? "fin", interface.fenetres()
