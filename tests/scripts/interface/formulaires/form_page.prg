&& Formulaire « Page » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMPAGE_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formpage (formpage.fenetre, formpage.ong1…).

fonction FORMPAGE_OUVRIR()
  globale formpage
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Titre modifié", largeur = 720, hauteur = 360, disposition = "absolue", theme = "linux", sombre = vrai}
  f.ong1 = f.fenetre:ajouter(interface.onglets())
  f.ong1.x = 0
  f.ong1.y = 0
  f.page1 = f.ong1:ajouterpage("Titre modifié", "grille")
  f.page1.marge = 4
  f.page1.espacement = 6
  f.page1.colonnes = 3
  f.page1.infobulle = "Aide\tici"
  f.page1.visible = faux
  f.page1.etat = "grise"
  f.page1.largeurfixe = 150
  f.page1.hauteurfixe = 40
  f.page1.poids = 1
  f.page1.etirer = vrai
  f.page1.ancrage = "haut"
  f.page1.couleur = "#112233"
  f.page1.fond = "#AABBCCDD"
  f.lbl1 = f.page1:ajouter(interface.etiquette("Libellé"))
  && événements (procédures du code : code_page)
  f.fenetre.surouverture = @quandouverture
  f.page1.surclic = @quandclic
  formpage = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Page",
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
&&§       "kind": "onglets",
&&§       "name": "ong1",
&&§       "props": {},
&&§       "events": [],
&&§       "children": [
&&§         {
&&§           "kind": "page",
&&§           "name": "page1",
&&§           "props": {
&&§             "titre": "Titre modifié",
&&§             "disposition": "grille",
&&§             "marge": "4",
&&§             "espacement": "6",
&&§             "colonnes": "3",
&&§             "infobulle": "Aide\tici",
&&§             "visible": "false",
&&§             "etat": "grise",
&&§             "largeurfixe": "150",
&&§             "hauteurfixe": "40",
&&§             "x": "12",
&&§             "y": "8",
&&§             "poids": "1",
&&§             "etirer": "true",
&&§             "ancrage": "haut",
&&§             "couleur": "#112233",
&&§             "fond": "#AABBCCDD"
&&§           },
&&§           "events": [
&&§             [
&&§               "surclic",
&&§               "quandclic"
&&§             ]
&&§           ],
&&§           "children": [
&&§             {
&&§               "kind": "etiquette",
&&§               "name": "lbl1",
&&§               "props": {},
&&§               "events": [],
&&§               "children": []
&&§             }
&&§           ]
&&§         }
&&§       ]
&&§     }
&&§   ],
&&§   "code": "code_page"
&&§ }
