&& systeme.quitter dans un gestionnaire ne termine que ce gestionnaire ;
&& une erreur d'exécution est écrite avec sa pile et le clic suivant
&& appelle de nouveau le gestionnaire.
n = 0

procedure clic(ev)
 n = n + 1
 ? "clic", n
 si n = 1
  systeme.quitter(3)
 finsi
 si n = 2
  x = 1 + {}
 finsi
 si n = 3
  interface.quitter()
 finsi
 ? "suite", n
finprocedure

fen = interface.fenetre({titre = "quitter", largeur = 200, hauteur = 100, disposition = "bordure"})
b = interface.bouton("Bouton")
b.surclic = @clic
fen:ajouter(b)
? "prêt"
interface.executer()
? "fin"
