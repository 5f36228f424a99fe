&& Un clic sur le bouton appelle surclic avec ev (genre, id, courant,
&& bouton) ; au second clic, interface.quitter() termine executer ; la fenêtre compte
&& alors comme fermée et le second executer rend la main.
n = 0

procedure clic(ev)
 n = n + 1
 ? ev.genre, ev.id = b, ev.courant = b, ev.bouton
 si n = 2
  interface.quitter()
 finsi
finprocedure

fen = interface.fenetre({titre = "clic", largeur = 200, hauteur = 100, disposition = "bordure"})
b = interface.bouton("Bouton")
b.surclic = @clic
fen:ajouter(b)
? "prêt"
interface.executer()
? "fin", interface.fenetres()
interface.executer()
? "encore"
