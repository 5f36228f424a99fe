&& Une première fenêtre : un libellé, un bouton qui compte ses clics dans
&& le libellé (et dans la console), et un bouton « Fermer ». Le programme
&& continue tant que la fenêtre est ouverte, puis s'arrête.

clics = 0

procedure cliquer(ev)
 clics = clics + 1
 libelle.texte = "Clics : " .. clics
 ? libelle.texte
finprocedure

procedure quitter(ev)
 fen:fermer()
finprocedure

fen = interface.fenetre({titre = "Compteur de clics", largeur = 320, hauteur = 180})
libelle = interface.etiquette("Clics : 0", "centre")
bouton = interface.bouton("Cliquez-moi")
bouton.surclic = @cliquer
quitte = interface.bouton("Fermer")
quitte.surclic = @quitter
fen:ajouter(libelle, bouton, quitte)
