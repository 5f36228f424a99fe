&& Un travail périodique dans un programme à fenêtre : un fil compte et
&& envoie où il en est ; le gestionnaire d'ouverture de la fenêtre reçoit
&& ses messages (la main est rendue pendant chaque attente, les autres
&& gestionnaires tournent) et fait avancer la jauge.
procedure suivre(ev)
 tantque vrai
  m = travail:recevoir(10)
  si m = nul ou m.fini
   sortir
  finsi
  jauge.valeur = m.fait
  ? "fait", m.fait
 fintantque
 ? "fin du travail"
 fen:fermer()
finprocedure

fen = interface.fenetre({titre = "periodique", largeur = 300, hauteur = 100})
jauge = interface.jauge()
fen:ajouter(jauge)
fen.surouverture = @suivre
travail = fil.demarrer('pour i = 1 jusqua 4\n systeme.attendre(0.05)\n fil.envoyer({fait = i * 25})\nsuivant\nfil.envoyer({fini = vrai})')
