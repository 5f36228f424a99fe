&& Sous un gestionnaire de fenêtres, une fenêtre ouverte pendant qu'une
&& autre est montrée s'ouvre sur elle, centrée, et lui appartient (elle est
&& sa fenêtre passagère) : elle ne tombe pas au hasard, à moitié hors de
&& l'écran. Fermer la première laisse la seconde ouverte.
procedure ouvrir(ev)
 fiche = interface.fenetre({titre = "Fiche", largeur = 300, hauteur = 180})
 fiche:ajouter(interface.etiquette("Fiche de la vente"))
 ? "ouverte"
finprocedure

fen = interface.fenetre({titre = "Ventes", largeur = 640, hauteur = 420})
b = interface.bouton("Nouvelle fiche")
b.surclic = @ouvrir
fen:ajouter(b)
? "prêt"
