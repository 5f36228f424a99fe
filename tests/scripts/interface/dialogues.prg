&& Les boîtes de message ouvertes depuis un gestionnaire d'événements et
&& répondues comme le ferait l'utilisateur : Entrée, texte tapé puis
&& Entrée. L'alerte sans titre est intitulée « Attention ».

procedure ouverte(ev)
 ? "alerte"
 ? "alerté", interface.alerte(12, "STOP", "") = nul
 ? "demander"
 ? "réponse", interface.demander("Votre nom ?", "Anne")
 interface.quitter()
finprocedure

fen = interface.fenetre({titre = "dialogues", largeur = 300, hauteur = 200})
fen.surouverture = @ouverte
interface.executer()
? "fin"
