&& Chaque clic sur un bouton compte, même rapide : six clics à 200 ms
&& d'intervalle sur « +1 » donnent six surclic (et les doubles clics en plus).
n = 0
doubles = 0

procedure plus(ev)
 n = n + 1
finprocedure

procedure double(ev)
 doubles = doubles + 1
finprocedure

procedure fermee(ev)
 ? "clics", n, "doubles", doubles > 0
finprocedure

fen = interface.fenetre({titre = "clics", largeur = 200, hauteur = 100, disposition = "bordure"})
b = interface.bouton("+1")
b.surclic = @plus
b.surdoubleclic = @double
fen:ajouter(b)
fen.surfermeture = @fermee
? "prêt"
interface.executer()
? "fin"
