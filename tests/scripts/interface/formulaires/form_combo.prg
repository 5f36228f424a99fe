&& Formulaire « Combo » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMCOMBO_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formcombo (formcombo.fenetre, formcombo.cbo1…).

fonction FORMCOMBO_OUVRIR()
  globale formcombo
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Titre modifié", largeur = 720, hauteur = 360, disposition = "absolue", theme = "linux", sombre = vrai}
  f.cbo1 = f.fenetre:ajouter(interface.combo("Alpha", "Bêta"))
  f.cbo1.valeur = 2
  f.cbo1.infobulle = "Aide\tici"
  f.cbo1.visible = faux
  f.cbo1.etat = "grise"
  f.cbo1.largeurfixe = 150
  f.cbo1.hauteurfixe = 40
  f.cbo1.x = 12
  f.cbo1.y = 8
  f.cbo1.poids = 1
  f.cbo1.etirer = vrai
  f.cbo1.ancrage = "haut"
  f.cbo1.couleur = "#112233"
  f.cbo1.fond = "#AABBCCDD"
  && événements (procédures du code : code_combo)
  f.fenetre.surouverture = @quandouverture
  f.cbo1.surclic = @quandclic
  formcombo = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Combo",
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
&&§       "kind": "combo",
&&§       "name": "cbo1",
&&§       "props": {
&&§         "elements": "Alpha;Bêta",
&&§         "selection": "2",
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
&&§   "code": "code_combo"
&&§ }
