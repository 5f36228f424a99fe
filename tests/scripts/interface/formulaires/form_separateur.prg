&& Formulaire « Separateur » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMSEPARATEUR_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formseparateur (formseparateur.fenetre, formseparateur.sep1…).

fonction FORMSEPARATEUR_OUVRIR()
  globale formseparateur
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Titre modifié", largeur = 720, hauteur = 360, disposition = "absolue", theme = "linux", sombre = vrai}
  f.sep1 = f.fenetre:ajouter(interface.separateur{vertical = faux, position = 0.25})
  f.sep1.infobulle = "Aide\tici"
  f.sep1.visible = faux
  f.sep1.etat = "grise"
  f.sep1.largeurfixe = 150
  f.sep1.hauteurfixe = 40
  f.sep1.x = 12
  f.sep1.y = 8
  f.sep1.poids = 1
  f.sep1.etirer = vrai
  f.sep1.ancrage = "haut"
  f.sep1.couleur = "#112233"
  f.sep1.fond = "#AABBCCDD"
  f.lbl1 = f.sep1:ajouter(interface.etiquette("Libellé"))
  f.lbl2 = f.sep1:ajouter(interface.etiquette("Libellé"))
  && événements (procédures du code : code_separateur)
  f.fenetre.surouverture = @quandouverture
  f.sep1.surclic = @quandclic
  formseparateur = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Separateur",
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
&&§       "kind": "separateur",
&&§       "name": "sep1",
&&§       "props": {
&&§         "vertical": "false",
&&§         "position": "0.25",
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
&&§       "children": [
&&§         {
&&§           "kind": "etiquette",
&&§           "name": "lbl1",
&&§           "props": {},
&&§           "events": [],
&&§           "children": []
&&§         },
&&§         {
&&§           "kind": "etiquette",
&&§           "name": "lbl2",
&&§           "props": {},
&&§           "events": [],
&&§           "children": []
&&§         }
&&§       ]
&&§     }
&&§   ],
&&§   "code": "code_separateur"
&&§ }
