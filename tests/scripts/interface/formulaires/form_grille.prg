&& Formulaire « Grille » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMGRILLE_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formgrille (formgrille.fenetre, formgrille.grl1…).

fonction FORMGRILLE_OUVRIR()
  globale formgrille
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Titre modifié", largeur = 720, hauteur = 360, disposition = "absolue", theme = "linux", sombre = vrai}
  f.grl1 = f.fenetre:ajouter(interface.grille{multi = vrai})
  f.grl1:ajoutercolonne{nom = "code", titre = "Code"}
  f.grl1:ajoutercolonne{nom = "libelle", titre = "Libellé"}
  f.grl1:ajoutercolonne{nom = "prix", titre = "prix"}
  f.grl1:fixermodifiable(vrai)
  f.grl1.infobulle = "Aide\tici"
  f.grl1.visible = faux
  f.grl1.etat = "grise"
  f.grl1.largeurfixe = 150
  f.grl1.hauteurfixe = 40
  f.grl1.x = 12
  f.grl1.y = 8
  f.grl1.poids = 1
  f.grl1.etirer = vrai
  f.grl1.ancrage = "haut"
  f.grl1.couleur = "#112233"
  f.grl1.fond = "#AABBCCDD"
  && événements (procédures du code : code_grille)
  f.fenetre.surouverture = @quandouverture
  f.grl1.surclic = @quandclic
  formgrille = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Grille",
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
&&§       "kind": "grille",
&&§       "name": "grl1",
&&§       "props": {
&&§         "colonnes": "code:Code;libelle : Libellé : ignoré;prix",
&&§         "multi": "true",
&&§         "modifiable": "true",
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
&&§   "code": "code_grille"
&&§ }
