&& Formulaire « Plage » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMPLAGE_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formplage (formplage.fenetre, formplage.plg1…).

fonction FORMPLAGE_OUVRIR()
  globale formplage
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Titre modifié", largeur = 720, hauteur = 360, disposition = "absolue", theme = "linux", sombre = vrai}
  f.plg1 = f.fenetre:ajouter(interface.plage())
  f.plg1.min = 5
  f.plg1.max = 95
  f.plg1.valeur = "30;70"
  f.plg1.infobulle = "Aide\tici"
  f.plg1.visible = faux
  f.plg1.etat = "grise"
  f.plg1.largeurfixe = 150
  f.plg1.hauteurfixe = 40
  f.plg1.x = 12
  f.plg1.y = 8
  f.plg1.poids = 1
  f.plg1.etirer = vrai
  f.plg1.ancrage = "haut"
  f.plg1.couleur = "#112233"
  f.plg1.fond = "#AABBCCDD"
  && événements (procédures du code : code_plage)
  f.fenetre.surouverture = @quandouverture
  f.plg1.surclic = @quandclic
  formplage = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Plage",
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
&&§       "kind": "plage",
&&§       "name": "plg1",
&&§       "props": {
&&§         "basse": "30",
&&§         "haute": "70",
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
&&§   "code": "code_plage"
&&§ }
