&& interface.quitter() dans le fichier principal, avant toute boucle : la
&& fenêtre compte comme fermée et le programme se termine avec le fichier
&& principal (statut 0), sans boucle d'interface qui attendrait une fenêtre.
fen = interface.fenetre({titre = "quitter", largeur = 200, hauteur = 100})
fen:ajouter(interface.bouton("Bouton"))
? "ouvertes", interface.fenetres()
interface.quitter()
? "après quitter", interface.fenetres()
