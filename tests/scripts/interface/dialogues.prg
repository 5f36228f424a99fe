&& Les boîtes de message et de recherche ouvertes depuis un gestionnaire
&& d'événements et répondues comme le ferait l'utilisateur : texte tapé
&& puis Entrée, fenêtre fermée par le gestionnaire de fenêtres.

&& Les clés d'une table réponse, dans leur ordre.
procedure montrer(t)
 cles = ""
 pour chaque k, v dans t
  cles = cles .. " " .. k
 finpour
 ? "clés" .. cles
finprocedure

procedure ouverte(ev)
 ? "demander"
 ? "réponse", interface.demander("Votre nom ?", "Anne")
 ? "confirmer"
 ? "confirmé", interface.confirmer("Continuer ?", "attention")
 ? "rechercher"
 r = interface.rechercher({texte = "chat", casse = vrai, arriere = vrai})
 montrer(r)
 ? r.action, r.texte, r.remplacement = "", r.casse, r.motentier, r.arriere
 interface.quitter()
finprocedure

fen = interface.fenetre({titre = "dialogues", largeur = 300, hauteur = 200})
fen.surouverture = @ouverte
interface.executer()
? "fin"
