&& Un PDF protégé ouvert sans mot de passe : la visionneuse le demande dans
&& une boîte dont la saisie est masquée ; une bonne réponse l'ouvre, une
&& mauvaise repose la question, une réponse vide ou Échap rend faux. Les
&& changements du document arrivent au gestionnaire « surchangement ».
dossier = systeme.nomtemporaire()
systeme.executer("rm -f '" .. dossier .. "' && mkdir '" .. dossier .. "'")
clair = dossier .. "/clair.pdf"
protege = dossier .. "/protégé.pdf"
vus = {}

procedure changement(ev)
 vus[#vus + 1] = ev.texte
finprocedure

procedure ouverte(ev)
 ? "clair", v:ouvrir(clair)
 ? "demande"
 ? "ouvert", v:ouvrir(protege), v:nombrepages()
 ? "demande"
 ? "vide", v:ouvrir(protege)
 ? "demande"
 ? "annulé", v:ouvrir(protege)
 ? "toujours", v:nombrepages()
 interface.quitter()
finprocedure

fen = interface.fenetre({titre = "pdf", largeur = 640, hauteur = 480})
v = interface.pdf()
v.surchangement = @changement
fen:ajouter(v)
v:nouveau(300, 200)
v:ajoutertexte(1, 20, 150, "Document confidentiel", 20)
v:enregistrer(clair)
systeme.executer("qpdf --encrypt u o 256 -- '" .. clair .. "' '" .. protege .. "'")
fen.surouverture = @ouverte
interface.executer()
&& Chacun arrive sur un fil de gestionnaire : l'ordre n'est pas garanti.
trier(vus)
? "changements", joindre(vus, " ")
systeme.executer("rm -r '" .. dossier .. "'")
? "fin"
