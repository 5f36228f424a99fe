&& Formulaire « Tableau » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMTABLEAU_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formtableau (formtableau.fenetre, formtableau.tab1…).

fonction FORMTABLEAU_OUVRIR()
  globale formtableau
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Titre modifié", largeur = 720, hauteur = 360, disposition = "absolue", theme = "linux", sombre = vrai}
  f.tab1 = f.fenetre:ajouter(interface.tableau())
  f.tab1:ajoutercolonne("Nom")
  f.tab1:ajoutercolonne("Prix")
  f.tab1:ajoutercolonne("Stock")
  f.tab1.infobulle = "Aide\tici"
  f.tab1.visible = faux
  f.tab1.etat = "grise"
  f.tab1.largeurfixe = 150
  f.tab1.hauteurfixe = 40
  f.tab1.x = 12
  f.tab1.y = 8
  f.tab1.poids = 1
  f.tab1.etirer = vrai
  f.tab1.ancrage = "haut"
  f.tab1.couleur = "#112233"
  f.tab1.fond = "#AABBCCDD"
  && événements (procédures du code : code_tableau)
  f.fenetre.surouverture = @quandouverture
  f.tab1.surclic = @quandclic
  formtableau = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Tableau",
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
&&§       "kind": "tableau",
&&§       "name": "tab1",
&&§       "props": {
&&§         "colonnes": "Nom;Prix;Stock",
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
&&§   "code": "code_tableau"
&&§ }
