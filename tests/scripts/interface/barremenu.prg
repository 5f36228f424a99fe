&& Le choix d'un élément de la barre de menus arrive dans surselection :
&& numéro dans son menu, texte « menu<tab>élément », et ev.chemin découpé.
procedure choix(ev)
 ? ev.genre, ev.id = mb, ev.index, longueur(ev.chemin), ev.chemin[1], ev.chemin[2]
 interface.quitter()
finprocedure

fen = interface.fenetre({titre = "barremenu", largeur = 300, hauteur = 150})
mb = interface.barremenu()
fen:ajouter(mb)
mb:ajouter("Fichier", "Ouvrir")
mb:ajouter("Fichier/Exporter/PDF")
mb:ajouter({"Aide", "À propos"})
mb.surselection = @choix
? "prêt"
interface.executer()
? "fin"
