&& Formulaire « Codebarre » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMCODEBARRE_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formcodebarre (formcodebarre.fenetre, formcodebarre.cbr1…).

fonction FORMCODEBARRE_OUVRIR()
  globale formcodebarre
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Titre modifié", largeur = 720, hauteur = 360, disposition = "absolue", theme = "linux", sombre = vrai}
  f.cbr1 = f.fenetre:ajouter(interface.codebarre("ABC-123"))
  f.cbr1.infobulle = "Aide\tici"
  f.cbr1.visible = faux
  f.cbr1.etat = "grise"
  f.cbr1.largeurfixe = 150
  f.cbr1.hauteurfixe = 40
  f.cbr1.x = 12
  f.cbr1.y = 8
  f.cbr1.poids = 1
  f.cbr1.etirer = vrai
  f.cbr1.ancrage = "haut"
  f.cbr1.couleur = "#112233"
  f.cbr1.fond = "#AABBCCDD"
  && événements (procédures du code : code_codebarre)
  f.fenetre.surouverture = @quandouverture
  f.cbr1.surclic = @quandclic
  formcodebarre = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Codebarre",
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
&&§       "kind": "codebarre",
&&§       "name": "cbr1",
&&§       "props": {
&&§         "texte": "ABC-123",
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
&&§   "code": "code_codebarre"
&&§ }
