&& Formulaire « Compteur » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMCOMPTEUR_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formcompteur (formcompteur.fenetre, formcompteur.cpt1…).

fonction FORMCOMPTEUR_OUVRIR()
  globale formcompteur
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Titre modifié", largeur = 720, hauteur = 360, disposition = "absolue", theme = "linux", sombre = vrai}
  f.cpt1 = f.fenetre:ajouter(interface.compteur())
  f.cpt1.min = 5
  f.cpt1.max = 95
  f.cpt1.num = 7
  f.cpt1.infobulle = "Aide\tici"
  f.cpt1.visible = faux
  f.cpt1.etat = "grise"
  f.cpt1.largeurfixe = 150
  f.cpt1.hauteurfixe = 40
  f.cpt1.x = 12
  f.cpt1.y = 8
  f.cpt1.poids = 1
  f.cpt1.etirer = vrai
  f.cpt1.ancrage = "haut"
  f.cpt1.couleur = "#112233"
  f.cpt1.fond = "#AABBCCDD"
  && événements (procédures du code : code_compteur)
  f.fenetre.surouverture = @quandouverture
  f.cpt1.surclic = @quandclic
  formcompteur = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Compteur",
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
&&§       "kind": "compteur",
&&§       "name": "cpt1",
&&§       "props": {
&&§         "valeur": "7",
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
&&§   "code": "code_compteur"
&&§ }
