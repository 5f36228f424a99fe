&& Formulaire « Panneau » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMPANNEAU_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formpanneau (formpanneau.fenetre, formpanneau.pan1…).

fonction FORMPANNEAU_OUVRIR()
  globale formpanneau
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Titre modifié", largeur = 720, hauteur = 360, disposition = "absolue", theme = "linux", sombre = vrai}
  f.pan1 = f.fenetre:ajouter(interface.panneau{disposition = "grille", defilement = "automatique", colonnes = 3})
  f.pan1.marge = 4
  f.pan1.espacement = 6
  f.pan1.infobulle = "Aide\tici"
  f.pan1.visible = faux
  f.pan1.etat = "grise"
  f.pan1.largeurfixe = 150
  f.pan1.hauteurfixe = 40
  f.pan1.x = 12
  f.pan1.y = 8
  f.pan1.poids = 1
  f.pan1.etirer = vrai
  f.pan1.ancrage = "haut"
  f.pan1.couleur = "#112233"
  f.pan1.fond = "#AABBCCDD"
  f.lbl1 = f.pan1:ajouter(interface.etiquette("Libellé"))
  && événements (procédures du code : code_panneau)
  f.fenetre.surouverture = @quandouverture
  f.pan1.surclic = @quandclic
  formpanneau = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Panneau",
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
&&§       "kind": "panneau",
&&§       "name": "pan1",
&&§       "props": {
&&§         "disposition": "grille",
&&§         "marge": "4",
&&§         "espacement": "6",
&&§         "colonnes": "3",
&&§         "defilement": "automatique",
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
&&§         }
&&§       ]
&&§     }
&&§   ],
&&§   "code": "code_panneau"
&&§ }
