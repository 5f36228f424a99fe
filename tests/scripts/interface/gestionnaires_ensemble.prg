&& Deux gestionnaires côte à côte : pendant que celui de A attend (la main
&& est rendue le temps de systeme.attendre), celui de B, cliqué après,
&& s'exécute et change la variable que A relit ensuite.
vuB = faux

procedure clicA(ev)
 ? "A début"
 n = 0
 tantque non vuB et n < 400
  systeme.attendre(0.05)
  n = n + 1
 fintantque
 ? "A voit B :", vuB
 interface.quitter()
finprocedure

procedure clicB(ev)
 vuB = vrai
 ? "B"
finprocedure

fen = interface.fenetre({titre = "ensemble", largeur = 300, hauteur = 100, disposition = "horizontal"})
a = interface.bouton("A")
b = interface.bouton("B")
a.surclic = @clicA
b.surclic = @clicB
fen:ajouter(a, b)
? "prêt"
