&& Formulaire « Image » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMIMAGE_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formimage (formimage.fenetre, formimage.img1…).

fonction FORMIMAGE_OUVRIR()
  globale formimage
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Titre modifié", largeur = 720, hauteur = 360, disposition = "absolue", theme = "linux", sombre = vrai}
  f.img1 = f.fenetre:ajouter(interface.image("logo.png"))
  f.img1.infobulle = "Aide\tici"
  f.img1.visible = faux
  f.img1.etat = "grise"
  f.img1.largeurfixe = 150
  f.img1.hauteurfixe = 40
  f.img1.x = 12
  f.img1.y = 8
  f.img1.poids = 1
  f.img1.etirer = vrai
  f.img1.ancrage = "haut"
  f.img1.couleur = "#112233"
  f.img1.fond = "#AABBCCDD"
  && événements (procédures du code : code_image)
  f.fenetre.surouverture = @quandouverture
  f.img1.surclic = @quandclic
  formimage = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Image",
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
&&§       "kind": "image",
&&§       "name": "img1",
&&§       "props": {
&&§         "chemin": "logo.png",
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
&&§   "code": "code_image"
&&§ }
