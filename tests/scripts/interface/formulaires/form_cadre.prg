&& Formulaire « Cadre » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMCADRE_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formcadre (formcadre.fenetre, formcadre.cad1…).

fonction FORMCADRE_OUVRIR()
  globale formcadre
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Titre modifié", largeur = 720, hauteur = 360, disposition = "absolue", theme = "linux", sombre = vrai}
  f.cad1 = f.fenetre:ajouter(interface.cadre("Titre modifié", "grille"))
  f.cad1.marge = 4
  f.cad1.espacement = 6
  f.cad1.colonnes = 3
  f.cad1.infobulle = "Aide\tici"
  f.cad1.visible = faux
  f.cad1.etat = "grise"
  f.cad1.largeurfixe = 150
  f.cad1.hauteurfixe = 40
  f.cad1.x = 12
  f.cad1.y = 8
  f.cad1.poids = 1
  f.cad1.etirer = vrai
  f.cad1.ancrage = "haut"
  f.cad1.couleur = "#112233"
  f.cad1.fond = "#AABBCCDD"
  f.lbl1 = f.cad1:ajouter(interface.etiquette("Libellé"))
  && événements (procédures du code : code_cadre)
  f.fenetre.surouverture = @quandouverture
  f.cad1.surclic = @quandclic
  formcadre = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Cadre",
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
&&§       "kind": "cadre",
&&§       "name": "cad1",
&&§       "props": {
&&§         "titre": "Titre modifié",
&&§         "disposition": "grille",
&&§         "marge": "4",
&&§         "espacement": "6",
&&§         "colonnes": "3",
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
&&§           "kind": "etiquette",
&&§           "name": "lbl1",
&&§           "props": {},
&&§           "events": [],
&&§           "children": []
&&§         }
&&§       ]
&&§     }
&&§   ],
&&§   "code": "code_cadre"
&&§ }
