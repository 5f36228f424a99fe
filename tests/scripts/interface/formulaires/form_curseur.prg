&& Formulaire « Curseur » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMCURSEUR_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formcurseur (formcurseur.fenetre, formcurseur.cur1…).

fonction FORMCURSEUR_OUVRIR()
  globale formcurseur
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Titre modifié", largeur = 720, hauteur = 360, disposition = "absolue", theme = "linux", sombre = vrai}
  f.cur1 = f.fenetre:ajouter(interface.curseur())
  f.cur1.min = 5
  f.cur1.max = 95
  f.cur1.num = 25
  f.cur1.infobulle = "Aide\tici"
  f.cur1.visible = faux
  f.cur1.etat = "grise"
  f.cur1.largeurfixe = 150
  f.cur1.hauteurfixe = 40
  f.cur1.x = 12
  f.cur1.y = 8
  f.cur1.poids = 1
  f.cur1.etirer = vrai
  f.cur1.ancrage = "haut"
  f.cur1.couleur = "#112233"
  f.cur1.fond = "#AABBCCDD"
  && événements (procédures du code : code_curseur)
  f.fenetre.surouverture = @quandouverture
  f.cur1.surclic = @quandclic
  formcurseur = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Curseur",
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
&&§       "kind": "curseur",
&&§       "name": "cur1",
&&§       "props": {
&&§         "valeur": "25",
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
&&§   "code": "code_curseur"
&&§ }
