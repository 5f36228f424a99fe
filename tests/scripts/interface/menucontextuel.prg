&& Le choix d'un menu contextuel arrive dans surselection du contrôle qui
&& l'a ouvert : index à partir de 1 et texte de l'élément.
procedure clic(ev)
 ev.id:menucontextuel({"Copier", "Coller", "Couper"})
 ? "menu"
finprocedure

procedure choix(ev)
 ? ev.genre, ev.id = b, ev.index, ev.texte
 interface.quitter()
finprocedure

fen = interface.fenetre({titre = "menucontextuel", largeur = 200, hauteur = 100, disposition = "bordure"})
b = interface.bouton("Menu")
b.surclic = @clic
b.surselection = @choix
fen:ajouter(b)
? "prêt"
interface.executer()
? "fin"
