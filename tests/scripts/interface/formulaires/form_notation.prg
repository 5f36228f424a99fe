&& Formulaire « Notation » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMNOTATION_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formnotation (formnotation.fenetre, formnotation.note1…).

fonction FORMNOTATION_OUVRIR()
  globale formnotation
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Titre modifié", largeur = 720, hauteur = 360, disposition = "absolue", theme = "linux", sombre = vrai}
  f.note1 = f.fenetre:ajouter(interface.notation())
  f.note1.num = 4
  f.note1.infobulle = "Aide\tici"
  f.note1.visible = faux
  f.note1.etat = "grise"
  f.note1.largeurfixe = 150
  f.note1.hauteurfixe = 40
  f.note1.x = 12
  f.note1.y = 8
  f.note1.poids = 1
  f.note1.etirer = vrai
  f.note1.ancrage = "haut"
  f.note1.couleur = "#112233"
  f.note1.fond = "#AABBCCDD"
  && événements (procédures du code : code_notation)
  f.fenetre.surouverture = @quandouverture
  f.note1.surclic = @quandclic
  formnotation = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Notation",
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
&&§       "kind": "notation",
&&§       "name": "note1",
&&§       "props": {
&&§         "valeur": "4",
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
&&§   "code": "code_notation"
&&§ }
