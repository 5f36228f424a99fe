&& Un cycle d'édition au clavier et à la souris dans l'éditeur de code :
&& saisie, Entrée, F9, Ctrl+B, Ctrl+S (le programme enregistre), F5,
&& Maj+F5, Ctrl+R, Ctrl+clic ; le programme voit les signaux dans
&& surselection (« bp:UID », « cmd:… »). Un fichier en CRLF avec des
&& tabulations, ouvert puis enregistré sous un autre nom, revient en LF
&& avec deux espaces par tabulation et sa fin de ligne finale.
mot = "total_general_des_commandes_du_jour_et_de_la_semaine_en_cours_x"
fen = interface.fenetre({titre = "cycle", largeur = 820, hauteur = 420, disposition = "bordure", theme = "linux"})
ed = interface.editeur({minicarte = faux})
fen:ajouter(ed)
&& Le fichier est créé dans le dossier du programme, où ouvrir le cherche.
v = ed:ouvrir("source.prg", vrai)
fichier.ecrire(ed:chemin(), mot .. " = 1\r\n\tsi " .. mot .. "\r\n\t\t? 2\r\n\tfinsi\r\n")
ed:fermer(v)
u = ed:ouvrir("source.prg")
copie = ed:enregistrer("copie.prg")
? "copie", copie

procedure signal(ev)
 t = ev.texte
 si gauche(t, 4) = "pos:" ou gauche(t, 4) = "doc:"
  retour
 finsi
 si t = "bp:" .. u
  ? "bp", ed:pointsarret()[1]
 sinonsi t = "cmd:save"
  chemin = ed:enregistrer()
  ? "enregistre", ed:modifie(), chemin = copie
 sinonsi t = "cmd:run"
  ed:pressepapiers("depuis le programme")
  ? "run"
 sinonsi gauche(t, 15) = "cmd:definition:"
  ? "definition", t = "cmd:definition:" .. mot
 sinonsi t = "cmd:debug"
  ed:lignexecution(2)
  ? t
 sinonsi t = "cmd:stop"
  ed:lignexecution()
  ? t
 sinon
  ? t
 finsi
finprocedure

vu = faux
procedure change(ev)
 si non vu
  vu = vrai
  ? "change", ev.texte
 finsi
finprocedure

ed.surselection = @signal
ed.surchangement = @change
? "prêt"
interface.executer()
? "texte", remplacertexte(ed:texte(), mot, "MOT")
