&& Formulaire « Calendrier » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMCALENDRIER_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formcalendrier (formcalendrier.fenetre, formcalendrier.cal1…).

fonction FORMCALENDRIER_OUVRIR()
  globale formcalendrier
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Titre modifié", largeur = 720, hauteur = 360, disposition = "absolue", theme = "linux", sombre = vrai}
  f.cal1 = f.fenetre:ajouter(interface.calendrier("20240315"))
  f.cal1.infobulle = "Aide\tici"
  f.cal1.visible = faux
  f.cal1.etat = "grise"
  f.cal1.largeurfixe = 150
  f.cal1.hauteurfixe = 40
  f.cal1.x = 12
  f.cal1.y = 8
  f.cal1.poids = 1
  f.cal1.etirer = vrai
  f.cal1.ancrage = "haut"
  f.cal1.couleur = "#112233"
  f.cal1.fond = "#AABBCCDD"
  && événements (procédures du code : code_calendrier)
  f.fenetre.surouverture = @quandouverture
  f.cal1.surclic = @quandclic
  formcalendrier = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Calendrier",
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
&&§       "kind": "calendrier",
&&§       "name": "cal1",
&&§       "props": {
&&§         "date": "20240315",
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
&&§   "code": "code_calendrier"
&&§ }
