&& Formulaire « Arbre » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMARBRE_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formarbre (formarbre.fenetre, formarbre.arb1…).

fonction FORMARBRE_OUVRIR()
  globale formarbre
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Titre modifié", largeur = 720, hauteur = 360, disposition = "absolue", theme = "linux", sombre = vrai}
  f.arb1 = f.fenetre:ajouter(interface.arbre())
  f.arb1:ajouter("Europe")
  f.arb1:ajouter("Europe/France")
  f.arb1.infobulle = "Aide\tici"
  f.arb1.visible = faux
  f.arb1.etat = "grise"
  f.arb1.largeurfixe = 150
  f.arb1.hauteurfixe = 40
  f.arb1.x = 12
  f.arb1.y = 8
  f.arb1.poids = 1
  f.arb1.etirer = vrai
  f.arb1.ancrage = "haut"
  f.arb1.couleur = "#112233"
  f.arb1.fond = "#AABBCCDD"
  && événements (procédures du code : code_arbre)
  f.fenetre.surouverture = @quandouverture
  f.arb1.surclic = @quandclic
  formarbre = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Arbre",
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
&&§       "kind": "arbre",
&&§       "name": "arb1",
&&§       "props": {
&&§         "noeuds": "Europe;Europe/France",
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
&&§   "code": "code_arbre"
&&§ }
