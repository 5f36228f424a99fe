&& Formulaire « Etiquette » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMETIQUETTE_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formetiquette (formetiquette.fenetre, formetiquette.lbl1…).

fonction FORMETIQUETTE_OUVRIR()
  globale formetiquette
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Titre modifié", largeur = 720, hauteur = 360, disposition = "absolue", theme = "linux", sombre = vrai}
  f.lbl1 = f.fenetre:ajouter(interface.etiquette("Valider", "droite"))
  f.lbl1.infobulle = "Aide\tici"
  f.lbl1.visible = faux
  f.lbl1.etat = "grise"
  f.lbl1.largeurfixe = 150
  f.lbl1.hauteurfixe = 40
  f.lbl1.x = 12
  f.lbl1.y = 8
  f.lbl1.poids = 1
  f.lbl1.etirer = vrai
  f.lbl1.ancrage = "haut"
  f.lbl1.couleur = "#112233"
  f.lbl1.fond = "#AABBCCDD"
  && événements (procédures du code : code_etiquette)
  f.fenetre.surouverture = @quandouverture
  f.lbl1.surclic = @quandclic
  formetiquette = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Etiquette",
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
&&§       "kind": "etiquette",
&&§       "name": "lbl1",
&&§       "props": {
&&§         "libelle": "Valider",
&&§         "alignement": "droite",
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
&&§   "code": "code_etiquette"
&&§ }
