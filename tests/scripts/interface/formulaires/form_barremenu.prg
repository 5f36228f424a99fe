&& Formulaire « Barremenu » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMBARREMENU_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formbarremenu (formbarremenu.fenetre, formbarremenu.menu1…).

fonction FORMBARREMENU_OUVRIR()
  globale formbarremenu
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Titre modifié", largeur = 720, hauteur = 360, disposition = "absolue", theme = "linux", sombre = vrai}
  f.menu1 = f.fenetre:ajouter(interface.barremenu())
  f.menu1:ajouter("Fichier/Nouveau")
  f.menu1:ajouter("Aide/Index")
  f.menu1.infobulle = "Aide\tici"
  f.menu1.visible = faux
  f.menu1.etat = "grise"
  f.menu1.largeurfixe = 150
  f.menu1.hauteurfixe = 40
  f.menu1.x = 12
  f.menu1.y = 8
  f.menu1.poids = 1
  f.menu1.etirer = vrai
  f.menu1.ancrage = "haut"
  f.menu1.couleur = "#112233"
  f.menu1.fond = "#AABBCCDD"
  && événements (procédures du code : code_barremenu)
  f.fenetre.surouverture = @quandouverture
  f.menu1.surclic = @quandclic
  formbarremenu = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Barremenu",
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
&&§       "kind": "barremenu",
&&§       "name": "menu1",
&&§       "props": {
&&§         "menus": "Fichier/Nouveau;Aide/Index",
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
&&§   "code": "code_barremenu"
&&§ }
