&& Les méthodes de l'éditeur de code sans utilisateur : documents,
&& curseur, recherche, enregistrement (le fichier écrit est le texte vu),
&& ouverture, points d'arrêt, texte remplacé, et les erreurs de la table :
&& éditeur hors fenêtre, autre contrôle, document sans chemin ou inconnu,
&& fichier absent, argument invalide.
fen = interface.fenetre({titre = "methodes", largeur = 700, hauteur = 400, disposition = "bordure"})
ed = interface.editeur()
essayer
 ed:actif()
capturer err
 ? err
finessayer
fen:ajouter(ed)
b = interface.bouton("ok")
fen:ajouter(b)
essayer
 f = ed.texte
 f(b)
capturer err
 ? err
finessayer
? ed:actif(), ed:curseur().ligne, ed:curseur().colonne, ed:chercher("x"), ed:remplacertout("a", "b")
u = ed:nouveau()
? u > 0, ed:actif() = u, ed:chemin() = "", ed:modifie()
ed:inserer("si x\n\tdeja")
? ed:texte()
? ed:modifie(), ed:chercherdocument("sans titre") = u
ed:aller(1, 2)
? ed:curseur().ligne, ed:curseur().colonne, ed:motcourant()
? ed:chercher("DEJA"), ed:selection(), ed:chercher("DEJA", {casse = vrai})
? ed:remplacertout("x", "yy"), ed:texte()
essayer
 ed:enregistrer()
capturer err
 ? err
finessayer
essayer
 ed:enregistrer("copie.prg", 999)
capturer err
 ? err
finessayer
chemin = ed:enregistrer("sortie_editeur.prg")
? ed:modifie(), ed:chemin() = chemin, ed:documents()[1].titre
f = fichier.lire(chemin)
? longueur(f), f = ed:texte()
essayer
 ed:ouvrir("absent.prg")
capturer err
 ? err
finessayer
v = ed:ouvrir("vide.prg", vrai)
? v <> u, ed:actif() = v, ed:texte() = "", longueur(ed:documents())
? ed:ouvrir("./sous/../sortie_editeur.prg") = u, ed:actif() = u
ed:aller(1)
ed:basculerpointarret()
ed:aller(2)
ed:basculerpointarret()
? ed:pointsarret()[1], ed:pointsarret()[2]
ed:effacerpointsarret()
? longueur(ed:pointsarret())
? ed:fixertexte("un\r\ndeux\tx", u), ed:texte(u), ed:modifie(u)
? ed:fixertexte("un\ndeux  x", u, vrai), ed:modifie(u), ed:fixertexte("z", 12345)
ed:diagnostics({{ligne = 1, colonne = 1, longueur = 0, genre = "warning", message = "m"}, 3})
ed:lignexecution(2)
ed:lignexecution()
ed:commande("ANNULER")
ed:pressepapiers("abc")
ed:taillepolice(20)
ed:minicarte(faux)
ed:fermer(v)
? longueur(ed:documents()), ed:actif() = u
essayer
 ed:aller("x")
capturer err
 ? err
finessayer
&& Un tube nommé n'est jamais lu ni écrit (il bloquerait le programme) ;
&& un dossier absent n'est pas créé.
systeme.executer("mkfifo '" .. systeme.dossierprogramme() .. "/tube'")
essayer
 ed:ouvrir("tube")
capturer err
 ? err
finessayer
essayer
 ed:enregistrer("tube")
capturer err
 ? err
finessayer
essayer
 ed:enregistrer("absent/x.prg")
capturer err
 ? err
finessayer
fichier.supprimer(chemin)
fen:fermer()
