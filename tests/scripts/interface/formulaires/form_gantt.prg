&& Formulaire « Gantt » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMGANTT_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formgantt (formgantt.fenetre, formgantt.gan1…).

fonction FORMGANTT_OUVRIR()
  globale formgantt
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Titre modifié", largeur = 720, hauteur = 360, disposition = "absolue", theme = "linux", sombre = vrai}
  f.gan1 = f.fenetre:ajouter(interface.gantt())
  f.gan1.infobulle = "Aide\tici"
  f.gan1.visible = faux
  f.gan1.etat = "grise"
  f.gan1.largeurfixe = 150
  f.gan1.hauteurfixe = 40
  f.gan1.x = 12
  f.gan1.y = 8
  f.gan1.poids = 1
  f.gan1.etirer = vrai
  f.gan1.ancrage = "haut"
  f.gan1.couleur = "#112233"
  f.gan1.fond = "#AABBCCDD"
  && événements (procédures du code : code_gantt)
  f.fenetre.surouverture = @quandouverture
  f.gan1.surclic = @quandclic
  formgantt = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Gantt",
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
&&§       "kind": "gantt",
&&§       "name": "gan1",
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
&&§   "code": "code_gantt"
&&§ }
