&& interface.demander annulée rend son défaut, pas nul : avec un défaut
&& vide, un texte vide veut dire que rien n'a été saisi (annulé, ou validé
&& vide).
procedure ouverte(ev)
 nom = interface.demander("Nom du client ?", "")
 si nom = ""
  ? "rien de saisi"
 sinon
  ? "client :", nom
 finsi
 fen:fermer()
finprocedure

fen = interface.fenetre({titre = "saisie", largeur = 300, hauteur = 100})
fen.surouverture = @ouverte
