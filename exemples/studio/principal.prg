&& Un petit atelier : l'éditeur de code à onglets souligne les problèmes
&& que trouve le vérificateur ; Exécuter et Déboguer lancent le programme
&& par varno.executer, sa sortie dans le volet du bas, avec points d'arrêt
&& (F9) et pas à pas ; le concepteur de formulaires et l'éditeur d'états ont
&& leurs onglets. Enregistrer écrit les programmes, form_fiche.prg et
&& etat_liste.prg dans le dossier du projet (argument 1, sinon
&& projet_atelier à côté du programme) ; fermer l'atelier avec des
&& modifications demande s'il faut les enregistrer. Touches de l'éditeur :
&& F5 déboguer, Ctrl+R exécuter, F10 pas, F11 entrer, Maj+F11 sortir,
&& Maj+F5 arrêter, Ctrl+S enregistrer, Ctrl+Espace complétion.
parametres choisi

si choisi == nul
 dossier = fichier.joindre(systeme.dossierprogramme(), "projet_atelier")
sinon
 dossier = fichier.absolu(choisi)
finsi
si non fichier.estdossier(dossier)
 fichier.creerdossier(dossier)
finsi

&& Un projet de départ, écrit seulement s'il n'existe pas encore.
procedure modele(nom, texte)
 si non fichier.existe(fichier.joindre(dossier, nom))
  fichier.ecrire(fichier.joindre(dossier, nom), texte)
 finsi
finprocedure
modele("principal.prg", "&& Additionne les carrés de 1 à 3.\ntotal = 0\npour i = 1 a 3\n total = total + carre(i)\n ? \"carré de \" .. i .. \" : \" .. carre(i)\nfinpour\n? \"total : \" .. total\n")
modele("calcul.prg", "fonction carre(n)\n r = n * n\n retourner r\nfinfonction\n")
modele("form_fiche.prg", "&&§ {\"kind\": \"fenetre\", \"name\": \"fiche\", \"props\": {\"titre\": \"Fiche client\"}, \"events\": [], \"code\": \"\", \"children\": [\n&&§ {\"kind\": \"etiquette\", \"name\": \"lblNom\", \"props\": {\"libelle\": \"Nom du client\"}, \"events\": [], \"children\": []},\n&&§ {\"kind\": \"saisie\", \"name\": \"saisieNom\", \"props\": {}, \"events\": [], \"children\": []},\n&&§ {\"kind\": \"bouton\", \"name\": \"btnValider\", \"props\": {\"libelle\": \"Valider\"}, \"events\": [], \"children\": []}]}\n")

execution = nul

&& Le volet de sortie reçoit le texte du programme et les messages de l'atelier.
procedure ecrire(t)
 sortie.texte = sortie.texte .. t
finprocedure

procedure annoncer(t)
 ecrire("— " .. t .. "\n")
 ? t
finprocedure

&& Les problèmes que voit le vérificateur, soulignés dans chaque document.
procedure verifier(ev)
 pour chaque d dans editeur:documents()
  editeur:diagnostics(varno.verifier(editeur:texte(d.uid), {nom = d.chemin, projet = dossier}), d.uid)
 finpour
finprocedure

&& Les dessins des deux concepteurs modifiés depuis le dernier
&& enregistrement (les documents du code le savent d'eux-mêmes).
dessinsmodifies = faux

procedure dessinmodifie(ev)
 dessinsmodifies = vrai
finprocedure

procedure enregistrer()
 pour chaque d dans editeur:documents()
  si d.modifie
   editeur:enregistrer(nul, d.uid)
  finsi
 finpour
 fichier.ecrire(fichier.joindre(dossier, "form_" .. formulaire:nom() .. ".prg"), formulaire:code())
 fichier.ecrire(fichier.joindre(dossier, "etat_" .. etat:nom() .. ".prg"), etat:code())
 dessinsmodifies = faux
 annoncer("enregistré dans " .. dossier)
finprocedure

fonction modifications()
 pour chaque d dans editeur:documents()
  si d.modifie
   retourner vrai
  finsi
 finpour
 retourner dessinsmodifies
finfonction

&& Fermer l'atelier ne perd rien sans le demander : OK enregistre puis
&& ferme ; Annuler propose de fermer sans enregistrer, et Annuler encore
&& laisse l'atelier ouvert.
procedure fermeture(ev)
 si modifications()
  si interface.confirmer("Enregistrer les modifications avant de fermer ?")
   enregistrer()
  sinonsi non interface.confirmer("Fermer sans enregistrer ? Les modifications seront perdues.", "attention")
   annoncer("fermeture annulée")
   retourner
  finsi
 finsi
 annoncer("fermeture")
 fen:fermer()
finprocedure

&& Les points d'arrêt de chaque document ouvert, pour varno.executer.
fonction pointsarret()
 locale liste = {}
 pour chaque d dans editeur:documents()
  liste[#liste + 1] = {source = d.chemin, lignes = editeur:pointsarret(d.uid)}
 finpour
 retourner liste
finfonction

procedure surpause(p)
 editeur:ouvrir(p.source)
 editeur:lignexecution(p.ligne)
 locale lieu = fichier.nom(p.source) .. ":" .. p.ligne
 pour chaque v dans p.pile[1].variables
  lieu = lieu .. "  " .. v.nom .. "=" .. v.valeur
 finpour
 annoncer("pause " .. lieu)
finprocedure

procedure surfin(r)
 pour chaque d dans editeur:documents()
  editeur:lignexecution(0, d.uid)
 finpour
 execution = nul
 annoncer("fin : " .. r.message)
finprocedure

procedure lancer(deboguer)
 si execution <> nul
  retourner
 finsi
 sortie.texte = ""
 enregistrer()
 locale options = {sursortie = @ecrire, surfin = @surfin, pointsarret = pointsarret()}
 si deboguer
  options.surpause = @surpause
 finsi
 execution = varno.executer(fichier.joindre(dossier, "principal.prg"), options)
finprocedure

&& Boutons et touches de l'éditeur mènent aux mêmes commandes ; celles du
&& pas à pas sont les méthodes de l'exécution du même nom.
touches = {["cmd:run"] = "executer", ["cmd:debug"] = "deboguer", ["cmd:save"] = "enregistrer", ["cmd:stepover"] = "passer", ["cmd:stepinto"] = "pas", ["cmd:stepout"] = "sortir", ["cmd:stop"] = "arreter"}
procedure commande(nom)
 si nom == "executer" ou nom == "deboguer"
  lancer(nom == "deboguer")
 sinonsi nom == "enregistrer"
  enregistrer()
 sinonsi execution <> nul et nom <> nul
  appeler(execution[majuscule(nom)], execution)
 finsi
finprocedure

procedure bouton(ev)
 commande(actions[ev.id.texte])
finprocedure

procedure signal(ev)
 commande(touches[ev.texte])
finprocedure

&& Les changements des contrôles des pages remontent aussi jusqu'ici :
&& seul celui des onglets eux-mêmes est un changement d'onglet.
procedure onglet(ev)
 si ev.id == onglets
  ? "onglet " .. ev.texte
 finsi
finprocedure

fen = interface.fenetre({titre = "Atelier Varno+", largeur = 1100, hauteur = 760, disposition = "bordure", theme = "linux"})
fen.surouverture = @ouverte
fen.garderouverte = vrai
fen.surfermeture = @fermeture
barre = interface.rangee()
barre.ancrage = "haut"
actions = {}
pour chaque b dans {{"executer", "Exécuter"}, {"deboguer", "Déboguer"}, {"continuer", "Continuer"}, {"passer", "Pas"}, {"pas", "Entrer"}, {"sortir", "Sortir"}, {"arreter", "Arrêter"}, {"enregistrer", "Enregistrer"}}
 actions[b[2]] = b[1]
 c = interface.bouton(b[2])
 c.surclic = @bouton
 barre:ajouter(c)
finpour
sortie = interface.saisie({multiligne = vrai})
sortie.ancrage = "bas"
sortie.hauteurfixe = 170
onglets = interface.onglets()
onglets.surchangement = @onglet
fen:ajouter(barre, sortie, onglets)
sortie.etat = "lecture"

editeur = interface.editeur()
onglets:ajouterpage("Code", "bordure"):ajouter(editeur)
editeur.surchangement = @verifier
editeur.surselection = @signal
editeur:ouvrir(fichier.joindre(dossier, "calcul.prg"))
editeur:ouvrir(fichier.joindre(dossier, "principal.prg"))
verifier()

&& Un point d'arrêt de départ, posé une fois l'éditeur à sa taille.
procedure ouverte(ev)
 editeur:aller(4)
 editeur:basculerpointarret()
 editeur:aller(1)
 annoncer("prêt : " .. dossier)
finprocedure

&& Les deux concepteurs, chacun avec sa palette, rouvrent leur fichier.
fonction concepteur(titre, fabrique, palette, prefixe, nom)
 locale chemin = fichier.joindre(dossier, prefixe .. nom .. ".prg")
 locale canevas = fabrique({projet = dossier, nom = nom})
 si fichier.existe(chemin)
  canevas = fabrique({projet = dossier, fichier = chemin})
 finsi
 locale p = palette(canevas)
 p.ancrage = "gauche"
 onglets:ajouterpage(titre, "bordure"):ajouter(p, canevas)
 retourner canevas
finfonction
formulaire = concepteur("Formulaire", interface.concepteur, interface.palette, "form_", "fiche")
etat = concepteur("État", interface.etat, interface.paletteetat, "etat_", "liste")
formulaire.surchangement = @dessinmodifie
etat.surchangement = @dessinmodifie
