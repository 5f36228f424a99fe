&& Formulaire « Graphe » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMGRAPHE_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formgraphe (formgraphe.fenetre, formgraphe.gra1…).

fonction FORMGRAPHE_OUVRIR()
  globale formgraphe
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Titre modifié", largeur = 720, hauteur = 360, disposition = "absolue", theme = "linux", sombre = vrai}
  f.gra1 = f.fenetre:ajouter(interface.graphe("lignes", "Titre modifié"))
  f.gra1.infobulle = "Aide\tici"
  f.gra1.visible = faux
  f.gra1.etat = "grise"
  f.gra1.largeurfixe = 150
  f.gra1.hauteurfixe = 40
  f.gra1.x = 12
  f.gra1.y = 8
  f.gra1.poids = 1
  f.gra1.etirer = vrai
  f.gra1.ancrage = "haut"
  f.gra1.couleur = "#112233"
  f.gra1.fond = "#AABBCCDD"
  && événements (procédures du code : code_graphe)
  f.fenetre.surouverture = @quandouverture
  f.gra1.surclic = @quandclic
  formgraphe = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Graphe",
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
&&§       "kind": "graphe",
&&§       "name": "gra1",
&&§       "props": {
&&§         "genre": "lignes",
&&§         "titre": "Titre modifié",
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
&&§   "code": "code_graphe"
&&§ }
