&& Formulaire « Radio » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMRADIO_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formradio (formradio.fenetre, formradio.rad1…).

fonction FORMRADIO_OUVRIR()
  globale formradio
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Titre modifié", largeur = 720, hauteur = 360, disposition = "absolue", theme = "linux", sombre = vrai}
  f.rad1 = f.fenetre:ajouter(interface.radio("Rouge", "Vert", "Bleu"))
  f.rad1.valeur = 2
  f.rad1.infobulle = "Aide\tici"
  f.rad1.visible = faux
  f.rad1.etat = "grise"
  f.rad1.largeurfixe = 150
  f.rad1.hauteurfixe = 40
  f.rad1.x = 12
  f.rad1.y = 8
  f.rad1.poids = 1
  f.rad1.etirer = vrai
  f.rad1.ancrage = "haut"
  f.rad1.couleur = "#112233"
  f.rad1.fond = "#AABBCCDD"
  && événements (procédures du code : code_radio)
  f.fenetre.surouverture = @quandouverture
  f.rad1.surclic = @quandclic
  formradio = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Radio",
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
&&§       "kind": "radio",
&&§       "name": "rad1",
&&§       "props": {
&&§         "options": "Rouge;Vert;Bleu",
&&§         "selection": "2",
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
&&§   "code": "code_radio"
&&§ }
