&& Formulaire « Onglets » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMONGLETS_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formonglets (formonglets.fenetre, formonglets.ong1…).

fonction FORMONGLETS_OUVRIR()
  globale formonglets
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Titre modifié", largeur = 720, hauteur = 360, disposition = "absolue", theme = "linux", sombre = vrai}
  f.ong1 = f.fenetre:ajouter(interface.onglets())
  f.ong1.infobulle = "Aide\tici"
  f.ong1.visible = faux
  f.ong1.etat = "grise"
  f.ong1.largeurfixe = 150
  f.ong1.hauteurfixe = 40
  f.ong1.x = 12
  f.ong1.y = 8
  f.ong1.poids = 1
  f.ong1.etirer = vrai
  f.ong1.ancrage = "haut"
  f.ong1.couleur = "#112233"
  f.ong1.fond = "#AABBCCDD"
  f.page1 = f.ong1:ajouterpage("Page", "vertical")
  f.lbl1 = f.page1:ajouter(interface.etiquette("Libellé"))
  && événements (procédures du code : code_onglets)
  f.fenetre.surouverture = @quandouverture
  f.ong1.surclic = @quandclic
  formonglets = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Onglets",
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
&&§       "children": [
&&§         {
&&§           "kind": "page",
&&§           "name": "page1",
&&§           "props": {},
&&§           "events": [],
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
&&§   "code": "code_onglets"
&&§ }
