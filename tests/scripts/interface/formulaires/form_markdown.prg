&& Formulaire « Markdown » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMMARKDOWN_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formmarkdown (formmarkdown.fenetre, formmarkdown.mkd1…).

fonction FORMMARKDOWN_OUVRIR()
  globale formmarkdown
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Titre modifié", largeur = 720, hauteur = 360, disposition = "absolue", theme = "linux", sombre = vrai}
  f.mkd1 = f.fenetre:ajouter(interface.markdown("# Titre\n\nPlus **fort**."))
  f.mkd1.infobulle = "Aide\tici"
  f.mkd1.visible = faux
  f.mkd1.etat = "grise"
  f.mkd1.largeurfixe = 150
  f.mkd1.hauteurfixe = 40
  f.mkd1.x = 12
  f.mkd1.y = 8
  f.mkd1.poids = 1
  f.mkd1.etirer = vrai
  f.mkd1.ancrage = "haut"
  f.mkd1.couleur = "#112233"
  f.mkd1.fond = "#AABBCCDD"
  && événements (procédures du code : code_markdown)
  f.fenetre.surouverture = @quandouverture
  f.mkd1.surclic = @quandclic
  formmarkdown = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Markdown",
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
&&§       "kind": "markdown",
&&§       "name": "mkd1",
&&§       "props": {
&&§         "texte": "# Titre\n\nPlus **fort**.",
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
&&§   "code": "code_markdown"
&&§ }
