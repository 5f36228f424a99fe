&& Formulaire « Jauge » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMJAUGE_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formjauge (formjauge.fenetre, formjauge.jau1…).

fonction FORMJAUGE_OUVRIR()
  globale formjauge
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Titre modifié", largeur = 720, hauteur = 360, disposition = "absolue", theme = "linux", sombre = vrai}
  f.jau1 = f.fenetre:ajouter(interface.jauge())
  f.jau1.min = 5
  f.jau1.max = 95
  f.jau1.num = 60
  f.jau1.infobulle = "Aide\tici"
  f.jau1.visible = faux
  f.jau1.etat = "grise"
  f.jau1.largeurfixe = 150
  f.jau1.hauteurfixe = 40
  f.jau1.x = 12
  f.jau1.y = 8
  f.jau1.poids = 1
  f.jau1.etirer = vrai
  f.jau1.ancrage = "haut"
  f.jau1.couleur = "#112233"
  f.jau1.fond = "#AABBCCDD"
  && événements (procédures du code : code_jauge)
  f.fenetre.surouverture = @quandouverture
  f.jau1.surclic = @quandclic
  formjauge = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Jauge",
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
&&§       "kind": "jauge",
&&§       "name": "jau1",
&&§       "props": {
&&§         "valeur": "60",
&&§         "min": "5",
&&§         "max": "95",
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
&&§   "code": "code_jauge"
&&§ }
