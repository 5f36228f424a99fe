&& Formulaire « Saisie » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMSAISIE_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formsaisie (formsaisie.fenetre, formsaisie.sai1…).

fonction FORMSAISIE_OUVRIR()
  globale formsaisie
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Titre modifié", largeur = 720, hauteur = 360, disposition = "absolue", theme = "linux", sombre = vrai}
  f.sai1 = f.fenetre:ajouter(interface.saisie{texte = "Bonjour \"monde\"", indication = "Votre nom", multiligne = vrai})
  f.sai1.infobulle = "Aide\tici"
  f.sai1.visible = faux
  f.sai1.etat = "grise"
  f.sai1.largeurfixe = 150
  f.sai1.hauteurfixe = 40
  f.sai1.x = 12
  f.sai1.y = 8
  f.sai1.poids = 1
  f.sai1.etirer = vrai
  f.sai1.ancrage = "haut"
  f.sai1.couleur = "#112233"
  f.sai1.fond = "#AABBCCDD"
  && événements (procédures du code : code_saisie)
  f.fenetre.surouverture = @quandouverture
  f.sai1.surclic = @quandclic
  formsaisie = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Saisie",
&&§   "props": {
&&§     "titre": "Titre modifié",
&&§     "largeur": "720",
&&§     "hauteur": "360",
&&§     "disposition": "absolue",
&&§     "theme": "linux",
&&§     "sombre": "true"
&&§   },
&&§   "events": [
&&§     [
&&§       "surouverture",
&&§       "quandouverture"
&&§     ]
&&§   ],
&&§   "children": [
&&§     {
&&§       "kind": "saisie",
&&§       "name": "sai1",
&&§       "props": {
&&§         "texte": "Bonjour \"monde\"",
&&§         "indication": "Votre nom",
&&§         "multiligne": "true",
&&§         "infobulle": "Aide\tici",
&&§         "visible": "false",
&&§         "etat": "grise",
&&§         "largeurfixe": "150",
&&§         "hauteurfixe": "40",
&&§         "x": "12",
&&§         "y": "8",
&&§         "poids": "1",
&&§         "etirer": "true",
&&§         "ancrage": "haut",
&&§         "couleur": "#112233",
&&§         "fond": "#AABBCCDD"
&&§       },
&&§       "events": [
&&§         [
&&§           "surclic",
&&§           "quandclic"
&&§         ]
&&§       ],
&&§       "children": []
&&§     }
&&§   ],
&&§   "code": "code_saisie"
&&§ }
