&& interface.executer() sans fenêtre ouverte rend la main tout de suite :
&& après la fermeture de la seule fenêtre, puis après interface.quitter().
fen = interface.fenetre({titre = "seule", largeur = 200, hauteur = 100})
fen:ajouter(interface.bouton("Bouton"))
fen:fermer()
? "fermée", interface.fenetres()
interface.executer()
? "executer rendu"
autre = interface.fenetre({titre = "autre", largeur = 200, hauteur = 100})
autre:ajouter(interface.etiquette("texte"))
interface.quitter()
interface.executer()
? "fin", interface.fenetres()
