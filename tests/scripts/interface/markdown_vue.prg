&& La visionneuse Markdown affichée : « fin » amène au bas du texte au
&& dessin suivant ; un simple ajout garde la position.
n = 0
haut = 0

procedure clic(ev)
 n = n + 1
 si n = 1
  haut = m:position()
  ? "fin", haut > 0
  m:ajouter(lignes(40, "Suite"))
  m:defilera("fin")
 sinonsi n = 2
  ? "suit", m:position() > haut
  haut = m:position()
  m:ajouter(lignes(40, "Encore"))
 sinon
  ? "gardée", m:position() = haut
  m:defilera(10)
  ? "fixe", m:position()
  fen:fermer()
 finsi
finprocedure

fonction lignes(nombre, mot)
 t = {}
 pour i = 1 a nombre
  t[i] = "- " .. mot .. " " .. i
 finpour
 retourner t
finfonction

fen = interface.fenetre({titre = "markdown", largeur = 320, hauteur = 260})
b = interface.bouton("Suivant")
b.surclic = @clic
m = interface.markdown("# Journal" .. car(10) .. "Texte **gras** et *italique*.")
m.hauteur = 180
m:ajouter(lignes(30, "Ligne"))
m:defilera("FIN")
fen:ajouter(b, m)
? "prêt"
interface.executer()
