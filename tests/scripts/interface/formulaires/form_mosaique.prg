&& Formulaire « Mosaique » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMMOSAIQUE_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formmosaique (formmosaique.fenetre, formmosaique.mos1…).

fonction FORMMOSAIQUE_OUVRIR()
  globale formmosaique
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Titre modifié", largeur = 720, hauteur = 360, disposition = "absolue", theme = "linux", sombre = vrai}
  f.mos1 = f.fenetre:ajouter(interface.mosaique())
  f.mos1.infobulle = "Aide\tici"
  f.mos1.visible = faux
  f.mos1.etat = "grise"
  f.mos1.largeurfixe = 150
  f.mos1.hauteurfixe = 40
  f.mos1.x = 12
  f.mos1.y = 8
  f.mos1.poids = 1
  f.mos1.etirer = vrai
  f.mos1.ancrage = "haut"
  f.mos1.couleur = "#112233"
  f.mos1.fond = "#AABBCCDD"
  && événements (procédures du code : code_mosaique)
  f.fenetre.surouverture = @quandouverture
  f.mos1.surclic = @quandclic
  formmosaique = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Mosaique",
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
&&§       "kind": "mosaique",
&&§       "name": "mos1",
&&§       "props": {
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
&&§   "code": "code_mosaique"
&&§ }
