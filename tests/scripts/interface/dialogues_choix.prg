&& Les sélecteurs de couleur, de police et de fichier ouverts depuis un
&& gestionnaire d'événements : Entrée sur les valeurs proposées, nom de
&& fichier tapé dans un dossier temporaire.
base = systeme.nomtemporaire()
systeme.supprimer(base)
fichier.creerdossier(base)
fichier.ecrire(base .. "/choix.txt", "x")
fichier.ecrire(base .. "/autre.md", "x")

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
 ? "ouvrir"
 ch = interface.ouvrirfichier({dossier = base, filtre = "Textes|*.txt"})
 ? "ouvert", ch = base .. "/choix.txt", fichier.nom(ch)
 fichier.supprimer(base)
 interface.quitter()
finprocedure

fen = interface.fenetre({titre = "choix", largeur = 300, hauteur = 200})
fen.surouverture = @ouverte
interface.executer()
? "fin"
