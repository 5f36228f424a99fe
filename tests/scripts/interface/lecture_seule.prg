&& L'état « lecture » : le contrôle est dessiné comme un contrôle actif mais
&& ne reçoit rien ; « grise » le dessine désactivé.
procedure clic(ev)
 ? "clic", ev.id.texte
 si ev.id = b3
  interface.quitter()
 finsi
finprocedure

fen = interface.fenetre({titre = "lecture", largeur = 300, hauteur = 60, disposition = "horizontal"})
b1 = interface.bouton("un")
b2 = interface.bouton("deux")
b3 = interface.bouton("trois")
pour chaque b dans {b1, b2, b3}
 b.surclic = @clic
 fen:ajouter(b)
finpour
b1.etat = "lectureseule"
b2.etat = "grise"
? b1.etat, b1.actif, b2.etat, b3.etat
? "prêt"
interface.executer()
? "fin"
