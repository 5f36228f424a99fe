&& Formulaire « Bouton » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMBOUTON_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formbouton (formbouton.fenetre, formbouton.btn1…).

fonction FORMBOUTON_OUVRIR()
  globale formbouton
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Titre modifié", largeur = 720, hauteur = 360, disposition = "absolue", theme = "linux", sombre = vrai}
  f.btn1 = f.fenetre:ajouter(interface.bouton("Valider", {defaut = vrai, annuler = vrai}))
  f.btn1.infobulle = "Aide\tici"
  f.btn1.visible = faux
  f.btn1.etat = "grise"
  f.btn1.largeurfixe = 150
  f.btn1.hauteurfixe = 40
  f.btn1.x = 12
  f.btn1.y = 8
  f.btn1.poids = 1
  f.btn1.etirer = vrai
  f.btn1.ancrage = "haut"
  f.btn1.couleur = "#112233"
  f.btn1.fond = "#AABBCCDD"
  && événements (procédures du code : code_bouton)
  f.fenetre.surouverture = @quandouverture
  f.btn1.surclic = @quandclic
  formbouton = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Bouton",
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
&&§       "kind": "bouton",
&&§       "name": "btn1",
&&§       "props": {
&&§         "libelle": "Valider",
&&§         "defaut": "true",
&&§         "annuler": "true",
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
&&§   "code": "code_bouton"
&&§ }
