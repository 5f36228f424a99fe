&& Formulaire « Ascenseur » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMASCENSEUR_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formascenseur (formascenseur.fenetre, formascenseur.asc1…).

fonction FORMASCENSEUR_OUVRIR()
  globale formascenseur
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Titre modifié", largeur = 720, hauteur = 360, disposition = "absolue", theme = "linux", sombre = vrai}
  f.asc1 = f.fenetre:ajouter(interface.ascenseur())
  f.asc1.min = 5
  f.asc1.max = 95
  f.asc1.num = 30
  f.asc1.infobulle = "Aide\tici"
  f.asc1.visible = faux
  f.asc1.etat = "grise"
  f.asc1.largeurfixe = 150
  f.asc1.hauteurfixe = 40
  f.asc1.x = 12
  f.asc1.y = 8
  f.asc1.poids = 1
  f.asc1.etirer = vrai
  f.asc1.ancrage = "haut"
  f.asc1.couleur = "#112233"
  f.asc1.fond = "#AABBCCDD"
  && événements (procédures du code : code_ascenseur)
  f.fenetre.surouverture = @quandouverture
  f.asc1.surclic = @quandclic
  formascenseur = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Ascenseur",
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
&&§       "kind": "ascenseur",
&&§       "name": "asc1",
&&§       "props": {
&&§         "valeur": "30",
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
&&§   "code": "code_ascenseur"
&&§ }
