&& Sans gestionnaire de fenêtres, le clavier revient à la fenêtre qui était
&& active quand une alerte se ferme : le texte tapé ensuite arrive dans sa
&& saisie, sans clic.
procedure ouverte(ev)
 interface.alerte("Bienvenue")
 ? "fermée"
finprocedure

fait = faux

procedure change(ev)
 si s.texte = "abc" et non fait
  fait = vrai
  ? "saisi", s.texte
  interface.quitter()
 finsi
finprocedure

fen = interface.fenetre({titre = "clavier", largeur = 300, hauteur = 160})
s = interface.saisie()
s.surchangement = @change
fen:ajouter(s)
s:focus()
fen.surouverture = @ouverte
? "prêt"
interface.executer()
