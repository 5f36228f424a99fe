&& bouton → conteneur → fenêtre : chaque membre de la chaîne reçoit
&& l'événement ; ev:arreter() dans le bouton arrête la chaîne après lui.
n = 0

procedure clic(ev)
 n = n + 1
 ? "bouton clic", ev.id = b, ev.courant = b
 si n = 2
  ev:arreter()
 finsi
finprocedure

procedure general(ev)
 si ev.genre <> "clic"
  retour
 finsi
 ? "general", ev.genre, ev.courant.famille, ev.id = b
 si ev.courant.famille = "fenetre" et n = 1
  ? "suite"
 finsi
 si ev.courant.famille = "fenetre" et n = 3
  interface.quitter()
 finsi
finprocedure

fen = interface.fenetre({titre = "chaine", largeur = 200, hauteur = 100, disposition = "bordure"})
boite = interface.superconteneur("bordure")
b = interface.bouton("Bouton")
b.surclic = @clic
b.surevenement = @general
boite.surevenement = @general
fen.surevenement = @general
boite:ajouter(b)
fen:ajouter(boite)
? "prêt"
