&& Le sélecteur de fichier ouvert depuis un gestionnaire d'événements sur
&& un dossier temporaire, avec un filtre ; le nom du fichier est tapé.
base = systeme.nomtemporaire()
systeme.supprimer(base)
fichier.creerdossier(base)
fichier.ecrire(base .. "/choix.txt", "x")
fichier.ecrire(base .. "/autre.md", "x")

procedure ouverte(ev)
 ? "ouvrir"
 ch = interface.ouvrirfichier({dossier = base, filtre = "Textes|*.txt"})
 ? "ouvert", ch = base .. "/choix.txt", fichier.nom(ch)
 fichier.supprimer(base)
 interface.quitter()
finprocedure

fen = interface.fenetre({titre = "fichier", largeur = 300, hauteur = 200})
fen.surouverture = @ouverte
interface.executer()
? "fin"
