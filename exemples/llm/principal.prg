&& Un modèle de langage minuscule, entraîné ici même : la fenêtre s'ouvre,
&& le modèle apprend quelques dialogues (moins d'une minute), s'enregistre
&& en GGUF (mini_chat.gguf à côté du programme, réutilisé ensuite), puis
&& une discussion affiche ses réponses au fil de la génération ; Arrêter
&& interrompt une réponse. Le modèle est tout petit : il répète surtout ce
&& qu'il a appris.
parametres choisi

&& Un chemin donné en argument se lit depuis le dossier courant, comme toute
&& commande ; sans argument, le modèle va à côté du programme.
si choisi == nul
 chemin = fichier.joindre(systeme.dossierprogramme(), "mini_chat.gguf")
sinon
 chemin = fichier.absolu(choisi)
finsi

&& Le texte d'apprentissage : des paires question / réponse.
paires = {{"Bonjour", "Bonjour ! Je suis un tout petit modèle. Que voulez-vous savoir ?"}, ;
 {"Qui es-tu ?", "Je suis un modèle entraîné en une minute par un programme Varno+."}, ;
 {"Quel temps fait-il ?", "Je ne vois pas le ciel, mais j'espère qu'il fait beau."}, ;
 {"Que sais-tu faire ?", "Je sais répondre à quelques questions simples, pas plus."}, ;
 {"Parle-moi des chats.", "Les chats dorment beaucoup et aiment le soleil."}, ;
 {"Parle-moi des chiens.", "Les chiens courent dans le jardin et gardent la maison."}, ;
 {"Quelle heure est-il ?", "Je n'ai pas de montre, regardez en bas de l'écran."}, ;
 {"Merci", "Avec plaisir ! À bientôt."}, ;
 {"Au revoir", "Au revoir, bonne journée !"}, ;
 {"Comment vas-tu ?", "Très bien, merci. Et vous ?"}}

modele = nul
etapes = 600
perte = nul
conversation = nul
arret = faux

procedure montrer(t)
 discussion.texte = discussion.texte .. t
finprocedure

procedure progression(j)
 jauge.num = j.etape
 perte = j.perte
 etat.texte = "Entraînement : étape " .. j.etape .. ", perte " .. arrondi(j.perte, 2)
finprocedure

&& Apprend le tokeniseur et le modèle, puis l'enregistre.
procedure entrainer()
 locale textes = {}
 locale dialogues = {}
 pour chaque p dans paires
  textes[#textes + 1] = p[1] .. "\n" .. p[2]
  dialogues[#dialogues + 1] = {question = p[1], reponse = p[2]}
 finpour
 locale tok = entrainement.tokeniseur(textes, {taille = 400, frequencemin = 1})
 locale m = entrainement.nouveau(tok, {dimension = 64, couches = 2, tetes = 4, contexte = 128})
 locale donnees = entrainement.dialogues(tok, "chatml", dialogues)
 m:entrainer(donnees, {etapes = etapes, lot = 8, sequence = 64, lr = 0.003, journal = 10, evaluation = 0, rappel = @progression})
 m:enregistrer(chemin)
 ? "entraîné : " .. etapes .. " étapes, perte " .. arrondi(perte, 2)
finprocedure

&& À l'ouverture : entraînement s'il n'y a pas encore de modèle, puis chargement.
procedure ouverte(ev)
 si non fichier.existe(chemin)
  entrainer()
 finsi
 modele = llm.charger(chemin, {fils = 2})
 conversation = modele:conversation({contexte = 128, maxtokens = 60, echantillonnage = {temperature = 0.5, graine = 7}})
 jauge.num = jauge.max
 etat.texte = "Modèle prêt : " .. fichier.nom(chemin)
 question.etat = "actif"
 envoyer.etat = "actif"
 ? "modèle prêt"
finprocedure

fonction morceau(t)
 montrer(t)
 retourner non arret
finfonction

procedure demander(ev)
 si conversation == nul ou question.texte == ""
  retourner
 finsi
 locale q = question.texte
 question.texte = ""
 arret = faux
 envoyer.etat = "grise"
 stop.etat = "actif"
 montrer("Vous : " .. q .. "\nModèle : ")
 && Il n'a appris que des échanges d'une question : chacune repart de zéro.
 conversation:reinitialiser()
 locale r = conversation:demander(q, {flux = @morceau})
 montrer("\n\n")
 stop.etat = "grise"
 envoyer.etat = "actif"
 ? "réponse (" .. r.arret .. ") : " .. r.texte
finprocedure

procedure arreter(ev)
 arret = vrai
finprocedure

fen = interface.fenetre({titre = "Discussion avec un mini-modèle", largeur = 720, hauteur = 520, disposition = "bordure", theme = "linux"})
haut = interface.colonne()
haut.ancrage = "haut"
etat = interface.etiquette("Préparation…")
jauge = interface.jauge()
haut:ajouter(etat, jauge)
bas = interface.rangee()
bas.ancrage = "bas"
question = interface.saisie({indication = "Votre question…"})
question.poids = 1
&& Entrée dans la question clique le bouton par défaut de la fenêtre
&& (Envoyer) : une saisie d'une ligne ne garde pas Entrée pour elle.
envoyer = interface.bouton("Envoyer", {defaut = vrai})
envoyer.surclic = @demander
stop = interface.bouton("Arrêter")
stop.surclic = @arreter
bas:ajouter(question, envoyer, stop)
discussion = interface.saisie({multiligne = vrai})
fen:ajouter(haut, bas, discussion)
&& Les états se donnent une fois les contrôles dans la fenêtre.
question.etat = "grise"
envoyer.etat = "grise"
stop.etat = "grise"
discussion.etat = "lecture"
jauge.max = etapes
fen.surouverture = @ouverte
