&& La confirmation fermée par le gestionnaire de fenêtres, et la boîte
&& de recherche répondue au clavier, depuis un gestionnaire d'événements.

&& Les clés d'une table réponse, dans leur ordre.
procedure montrer(t)
 cles = ""
 pour chaque k, v dans t
  cles = cles .. " " .. k
 finpour
 ? "clés" .. cles
finprocedure

procedure ouverte(ev)
 ? "confirmer"
 ? "confirmé", interface.confirmer("Continuer ?", "attention")
 ? "rechercher"
 r = interface.rechercher({texte = "chat", casse = vrai, arriere = vrai})
 montrer(r)
 ? r.action, r.texte, r.remplacement = "", r.casse, r.motentier, r.arriere
 && Le remplacement n'a pas de case « Précédent » : il va toujours vers l'avant.
 ? "remplacer"
 r = interface.rechercher({texte = "chat", remplacer = vrai, arriere = vrai})
 ? r.action, r.texte, r.arriere
 interface.quitter()
finprocedure

fen = interface.fenetre({titre = "recherche", largeur = 300, hauteur = 200})
fen.surouverture = @ouverte
interface.executer()
? "fin"
