&& L'utilisateur ferme la fenêtre principale sous un dialogue ouvert : le
&& dialogue se ferme avec elle, répond comme Annuler, et le programme
&& s'achève comme après sa dernière fenêtre.
procedure ouverte(ev)
 ? "dialogue"
 ? "réponse", interface.alerte("Attention au départ")
finprocedure

fen = interface.fenetre({titre = "proprio", largeur = 300, hauteur = 200})
fen.surouverture = @ouverte
interface.executer()
? "fin"
