&& Avec interface.tracer(), chaque événement écrit une ligne ; les
&& déplacements, entrées et sorties ne sont pas tracés. Ids : fenêtre n,
&& son conteneur racine n + 1, le bouton n + 2.
procedure clic(ev)
 interface.tracer(faux)
 ? "clic"
 interface.quitter()
finprocedure

interface.tracer(nul)
fen = interface.fenetre({titre = "tracer", largeur = 200, hauteur = 100, disposition = "bordure"})
b = interface.bouton("Bouton")
b.surclic = @clic
fen:ajouter(b)
? "prêt"
interface.executer()
