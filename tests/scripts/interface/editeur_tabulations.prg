&& Un fichier ouvert puis enregistré sans modification : les tabulations
&& des chaînes (entre guillemets, apostrophes ou crochets doubles) restent
&& des tabulations, celles du code deviennent deux espaces, CRLF devient LF.
fen = interface.fenetre({titre = "tabulations", largeur = 700, hauteur = 400, disposition = "bordure"})
ed = interface.editeur()
fen:ajouter(ed)
dossier = systeme.dossierprogramme() .. "/"
t = car(9)
&& Aucune tabulation hors des chaînes, fins de ligne LF : octet pour octet.
texte = "sep = " .. car(34) .. "a" .. t .. "b" .. car(34) .. car(10)
texte = texte .. "c = 'x" .. t .. t .. "y'" .. car(10)
texte = texte .. "long = [[un" .. t .. car(10) .. t .. "deux]]" .. car(10)
texte = texte .. "? longueur(sep)" .. car(10)
fichier.ecrire(dossier .. "avec_tab.prg", texte)
u = ed:ouvrir(dossier .. "avec_tab.prg")
? ed:texte() = texte, ed:modifie()
chemin = ed:enregistrer(dossier .. "copie_tab.prg")
? fichier.lire(chemin) = texte
&& Le reste de la normalisation : tabulations du code et CRLF.
code = t .. "si x = " .. car(34) .. t .. car(34) .. car(13) .. car(10) .. t .. t .. "y = 1 && a" .. t .. "b"
attendu = "  si x = " .. car(34) .. t .. car(34) .. car(10) .. "    y = 1 && a  b"
fichier.ecrire(dossier .. "code_tab.prg", code)
v = ed:ouvrir(dossier .. "code_tab.prg")
? ed:texte() = attendu
? fichier.lire(ed:enregistrer(dossier .. "copie_code.prg")) = attendu
fichier.supprimer(dossier .. "avec_tab.prg")
fichier.supprimer(dossier .. "copie_tab.prg")
fichier.supprimer(dossier .. "code_tab.prg")
fichier.supprimer(dossier .. "copie_code.prg")
fen:fermer()
