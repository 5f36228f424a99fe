&& Formulaire « Liste » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMLISTE_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formliste (formliste.fenetre, formliste.lst1…).

fonction FORMLISTE_OUVRIR()
  globale formliste
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Titre modifié", largeur = 720, hauteur = 360, disposition = "absolue", theme = "linux", sombre = vrai}
  f.lst1 = f.fenetre:ajouter(interface.liste(vrai))
  f.lst1:ajouter("Alpha", "Bêta")
  f.lst1.infobulle = "Aide\tici"
  f.lst1.visible = faux
  f.lst1.etat = "grise"
  f.lst1.largeurfixe = 150
  f.lst1.hauteurfixe = 40
  f.lst1.x = 12
  f.lst1.y = 8
  f.lst1.poids = 1
  f.lst1.etirer = vrai
  f.lst1.ancrage = "haut"
  f.lst1.couleur = "#112233"
  f.lst1.fond = "#AABBCCDD"
  && événements (procédures du code : code_liste)
  f.fenetre.surouverture = @quandouverture
  f.lst1.surclic = @quandclic
  formliste = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Liste",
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
&&§       "kind": "liste",
&&§       "name": "lst1",
&&§       "props": {
&&§         "elements": "Alpha;Bêta",
&&§         "multi": "true",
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
&&§   "code": "code_liste"
&&§ }
