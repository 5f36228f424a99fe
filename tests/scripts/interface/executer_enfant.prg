&& A program run by varno.executer shows its windows in its caller's GUI
&& loop. Paused at a breakpoint, its window receives 300 pointer moves from
&& one button to the other (600 events for its handlers): the
&& caller's own buttons still react (Continuer resumes it), and arreter
&& closes the window the program left open.
base = systeme.nomtemporaire()
systeme.supprimer(base)
fichier.creerdossier(base .. "/enfant")
enfant = base .. "/enfant/principal.prg"
fichier.ecrire(enfant, [[compte = 0
procedure bouge(ev)
  compte = compte + 1
finprocedure
f = interface.fenetre({titre = "enfant", largeur = 200, hauteur = 200, disposition = "horizontal"})
g = interface.bouton("g")
g.surentree = @bouge
f:ajouter(g)
d = interface.bouton("d")
d.surentree = @bouge
f:ajouter(d)
? "reprise"
]])

procedure sortie(t)
  ?? "[sortie] " .. t
finprocedure

procedure pause(p)
  ? "[pause] " .. texte(p.ligne)
finprocedure

procedure fin(r)
  ? "[fin] " .. texte(r.ok) .. " " .. r.message
  interface.quitter()
finprocedure

procedure poursuivre(ev)
  ? "clic continuer"
  x:continuer()
finprocedure

procedure arreter(ev)
  ? "clic arreter"
  x:arreter()
finprocedure

fen = interface.fenetre({titre = "atelier", largeur = 200, hauteur = 100, disposition = "bordure"})
b = interface.bouton("Continuer")
b.surclic = @poursuivre
fen:ajouter(b)
fen2 = interface.fenetre({titre = "arret", largeur = 200, hauteur = 100, disposition = "bordure"})
b2 = interface.bouton("Arrêter")
b2.surclic = @arreter
fen2:ajouter(b2)
x = varno.executer(enfant, {sursortie = @sortie, surpause = @pause, surfin = @fin, pointsarret = {[enfant] = {12}}})
interface.executer()
? "fin", x:actif()
systeme.executer("rm -rf '" .. base .. "'")
