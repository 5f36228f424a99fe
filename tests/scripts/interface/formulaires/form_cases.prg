&& Formulaire « Cases » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMCASES_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formcases (formcases.fenetre, formcases.chk1…).

fonction FORMCASES_OUVRIR()
  globale formcases
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Titre modifié", largeur = 720, hauteur = 360, disposition = "absolue", theme = "linux", sombre = vrai}
  f.chk1 = f.fenetre:ajouter(interface.cases("Rouge", "Vert", "Bleu"))
  f.chk1.infobulle = "Aide\tici"
  f.chk1.visible = faux
  f.chk1.etat = "grise"
  f.chk1.largeurfixe = 150
  f.chk1.hauteurfixe = 40
  f.chk1.x = 12
  f.chk1.y = 8
  f.chk1.poids = 1
  f.chk1.etirer = vrai
  f.chk1.ancrage = "haut"
  f.chk1.couleur = "#112233"
  f.chk1.fond = "#AABBCCDD"
  && événements (procédures du code : code_cases)
  f.fenetre.surouverture = @quandouverture
  f.chk1.surclic = @quandclic
  formcases = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Cases",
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
&&§       "kind": "cases",
&&§       "name": "chk1",
&&§       "props": {
&&§         "options": "Rouge;Vert;Bleu",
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
&&§   "code": "code_cases"
&&§ }
