&& Formulaire « Conteneur » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMCONTENEUR_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formconteneur (formconteneur.fenetre, formconteneur.cnt1…).

fonction FORMCONTENEUR_OUVRIR()
  globale formconteneur
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Titre modifié", largeur = 720, hauteur = 360, disposition = "absolue", theme = "linux", sombre = vrai}
  f.cnt1 = f.fenetre:ajouter(interface.conteneur("grille", 3))
  f.cnt1.marge = 4
  f.cnt1.espacement = 6
  f.cnt1.infobulle = "Aide\tici"
  f.cnt1.visible = faux
  f.cnt1.etat = "grise"
  f.cnt1.largeurfixe = 150
  f.cnt1.hauteurfixe = 40
  f.cnt1.x = 12
  f.cnt1.y = 8
  f.cnt1.poids = 1
  f.cnt1.etirer = vrai
  f.cnt1.ancrage = "haut"
  f.cnt1.couleur = "#112233"
  f.cnt1.fond = "#AABBCCDD"
  f.lbl1 = f.cnt1:ajouter(interface.etiquette("Libellé"))
  && événements (procédures du code : code_conteneur)
  f.fenetre.surouverture = @quandouverture
  f.cnt1.surclic = @quandclic
  formconteneur = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Conteneur",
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
&&§       "kind": "conteneur",
&&§       "name": "cnt1",
&&§       "props": {
&&§         "disposition": "grille",
&&§         "marge": "4",
&&§         "espacement": "6",
&&§         "colonnes": "3",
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
&&§   "code": "code_conteneur"
&&§ }
