&& Sous un gestionnaire de fenêtres qui les encadre (openbox), des fenêtres
&& détruites par un autre client X (xdotool windowclose) : la boîte de
&& saisie puis la fenêtre du programme. Chacune compte comme fermée par
&& l'utilisateur ; le programme continue, puis finit normalement. Une boîte
&& demandée dans surfermeture de la dernière fenêtre n'est pas montrée : son
&& avertissement dit que les fenêtres sont fermées.

procedure ouverte(ev)
 ? "demander"
 ? "réponse", interface.demander("Votre nom ?", "Anne")
finprocedure

procedure fermee(ev)
 ? "fermée"
 ? "alerte", interface.alerte("Au revoir") = nul
finprocedure

fen = interface.fenetre({titre = "détruite", largeur = 300, hauteur = 200})
fen.surouverture = @ouverte
fen.surfermeture = @fermee
interface.executer()
? "fin"
