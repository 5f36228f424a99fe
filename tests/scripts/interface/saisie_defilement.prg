&& Une saisie multiligne en lecture seule (un volet de sortie) défilée
&& jusqu'à sa vingtième ligne, puis raccourcie à deux lignes : les deux
&& lignes se montrent depuis le haut ; rallongée, la molette la ramène à
&& sa première ligne.
procedure court(ev)
 s.valeur = "premiere" .. car(10) .. "seconde"
 ? "court"
finprocedure

procedure long(ev)
 s.valeur = t
 ? "long"
finprocedure

fen = interface.fenetre({titre = "defilement", largeur = 300, hauteur = 260})
bc = interface.bouton("Court")
bc.surclic = @court
bl = interface.bouton("Long")
bl.surclic = @long
barre = interface.cadre("", "horizontal")
barre:ajouter(bc, bl)
s = interface.saisie({multiligne = vrai})
s.hauteur = 150
fen:ajouter(barre, s)
s.etat = "lecture"
t = "premiere" .. car(10) .. "seconde"
pour i = 3 jusqua 20
 t = t .. car(10) .. "ligne " .. i
suivant
s.valeur = t
? "prêt"
interface.executer()
