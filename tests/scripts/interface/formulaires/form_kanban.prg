&& Formulaire « Kanban » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMKANBAN_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formkanban (formkanban.fenetre, formkanban.kan1…).

fonction FORMKANBAN_OUVRIR()
  globale formkanban
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Titre modifié", largeur = 720, hauteur = 360, disposition = "absolue", theme = "linux", sombre = vrai}
  f.kan1 = f.fenetre:ajouter(interface.kanban())
  f.kan1:ajouterliste("Idées")
  f.kan1:ajouterliste("Faites")
  f.kan1.infobulle = "Aide\tici"
  f.kan1.visible = faux
  f.kan1.etat = "grise"
  f.kan1.largeurfixe = 150
  f.kan1.hauteurfixe = 40
  f.kan1.x = 12
  f.kan1.y = 8
  f.kan1.poids = 1
  f.kan1.etirer = vrai
  f.kan1.ancrage = "haut"
  f.kan1.couleur = "#112233"
  f.kan1.fond = "#AABBCCDD"
  && événements (procédures du code : code_kanban)
  f.fenetre.surouverture = @quandouverture
  f.kan1.surclic = @quandclic
  formkanban = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Kanban",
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
&&§       "kind": "kanban",
&&§       "name": "kan1",
&&§       "props": {
&&§         "listes": "Idées;Faites",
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
&&§   "code": "code_kanban"
&&§ }
