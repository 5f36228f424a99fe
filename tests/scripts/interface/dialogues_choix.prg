&& Les sélecteurs de couleur et de police ouverts depuis un gestionnaire
&& d'événements : Entrée sur les valeurs proposées.

&& Les clés d'une table réponse, dans leur ordre.
procedure montrer(t)
 cles = ""
 pour chaque k, v dans t
  cles = cles .. " " .. k
 finpour
 ? "clés" .. cles
finprocedure

procedure ouverte(ev)
 ? "couleur"
 ? "choisie", interface.couleur("#00ff00")
 ? "police"
 f = interface.police()
 montrer(f)
 ? f.famille, f.taille, f.gras, f.italique, fichier.nom(f.chemin)
 interface.quitter()
finprocedure

fen = interface.fenetre({titre = "choix", largeur = 300, hauteur = 200})
fen.surouverture = @ouverte
interface.executer()
? "fin"
