&& Formulaire « Vente » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMVENTE_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formvente (formvente.fenetre, formvente.lbl1…).

fonction FORMVENTE_OUVRIR()
  globale formvente
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Nouvelle vente", largeur = 390, hauteur = 256, disposition = "absolue"}
  f.lbl1 = f.fenetre:ajouter(interface.etiquette("Date (AAAAMMJJ)"))
  f.lbl1.largeurfixe = 140
  f.lbl1.hauteurfixe = 24
  f.lbl1.x = 16
  f.lbl1.y = 20
  f.date = f.fenetre:ajouter(interface.saisie("20251231"))
  f.date.largeurfixe = 200
  f.date.hauteurfixe = 30
  f.date.x = 164
  f.date.y = 16
  f.lbl2 = f.fenetre:ajouter(interface.etiquette("Région"))
  f.lbl2.largeurfixe = 140
  f.lbl2.hauteurfixe = 24
  f.lbl2.x = 16
  f.lbl2.y = 64
  f.region = f.fenetre:ajouter(interface.combo("Nord", "Sud", "Est", "Ouest"))
  f.region.largeurfixe = 200
  f.region.hauteurfixe = 30
  f.region.x = 164
  f.region.y = 60
  f.lbl3 = f.fenetre:ajouter(interface.etiquette("Produit"))
  f.lbl3.largeurfixe = 140
  f.lbl3.hauteurfixe = 24
  f.lbl3.x = 16
  f.lbl3.y = 108
  f.produit = f.fenetre:ajouter(interface.combo("Clavier", "Souris", "Écran", "Casque", "Câble USB"))
  f.produit.largeurfixe = 200
  f.produit.hauteurfixe = 30
  f.produit.x = 164
  f.produit.y = 104
  f.lbl4 = f.fenetre:ajouter(interface.etiquette("Quantité"))
  f.lbl4.largeurfixe = 140
  f.lbl4.hauteurfixe = 24
  f.lbl4.x = 16
  f.lbl4.y = 152
  f.quantite = f.fenetre:ajouter(interface.saisie("1"))
  f.quantite.largeurfixe = 200
  f.quantite.hauteurfixe = 30
  f.quantite.x = 164
  f.quantite.y = 148
  f.enregistrer = f.fenetre:ajouter(interface.bouton("Enregistrer", {defaut = vrai}))
  f.enregistrer.largeurfixe = 96
  f.enregistrer.hauteurfixe = 32
  f.enregistrer.x = 164
  f.enregistrer.y = 204
  f.annuler = f.fenetre:ajouter(interface.bouton("Annuler", {annuler = vrai}))
  f.annuler.largeurfixe = 96
  f.annuler.hauteurfixe = 32
  f.annuler.x = 268
  f.annuler.y = 204
  formvente = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Vente",
&&§   "props": {
&&§     "titre": "Nouvelle vente",
&&§     "largeur": "390",
&&§     "hauteur": "256",
&&§     "disposition": "absolue"
&&§   },
&&§   "events": [],
&&§   "children": [
&&§     {
&&§       "kind": "etiquette",
&&§       "name": "lbl1",
&&§       "props": {
&&§         "libelle": "Date (AAAAMMJJ)",
&&§         "largeurfixe": "140",
&&§         "hauteurfixe": "24",
&&§         "x": "16",
&&§         "y": "20"
&&§       },
&&§       "events": [],
&&§       "children": []
&&§     },
&&§     {
&&§       "kind": "saisie",
&&§       "name": "date",
&&§       "props": {
&&§         "texte": "20251231",
&&§         "largeurfixe": "200",
&&§         "hauteurfixe": "30",
&&§         "x": "164",
&&§         "y": "16"
&&§       },
&&§       "events": [],
&&§       "children": []
&&§     },
&&§     {
&&§       "kind": "etiquette",
&&§       "name": "lbl2",
&&§       "props": {
&&§         "libelle": "Région",
&&§         "largeurfixe": "140",
&&§         "hauteurfixe": "24",
&&§         "x": "16",
&&§         "y": "64"
&&§       },
&&§       "events": [],
&&§       "children": []
&&§     },
&&§     {
&&§       "kind": "combo",
&&§       "name": "region",
&&§       "props": {
&&§         "elements": "Nord;Sud;Est;Ouest",
&&§         "largeurfixe": "200",
&&§         "hauteurfixe": "30",
&&§         "x": "164",
&&§         "y": "60"
&&§       },
&&§       "events": [],
&&§       "children": []
&&§     },
&&§     {
&&§       "kind": "etiquette",
&&§       "name": "lbl3",
&&§       "props": {
&&§         "libelle": "Produit",
&&§         "largeurfixe": "140",
&&§         "hauteurfixe": "24",
&&§         "x": "16",
&&§         "y": "108"
&&§       },
&&§       "events": [],
&&§       "children": []
&&§     },
&&§     {
&&§       "kind": "combo",
&&§       "name": "produit",
&&§       "props": {
&&§         "elements": "Clavier;Souris;Écran;Casque;Câble USB",
&&§         "largeurfixe": "200",
&&§         "hauteurfixe": "30",
&&§         "x": "164",
&&§         "y": "104"
&&§       },
&&§       "events": [],
&&§       "children": []
&&§     },
&&§     {
&&§       "kind": "etiquette",
&&§       "name": "lbl4",
&&§       "props": {
&&§         "libelle": "Quantité",
&&§         "largeurfixe": "140",
&&§         "hauteurfixe": "24",
&&§         "x": "16",
&&§         "y": "152"
&&§       },
&&§       "events": [],
&&§       "children": []
&&§     },
&&§     {
&&§       "kind": "saisie",
&&§       "name": "quantite",
&&§       "props": {
&&§         "texte": "1",
&&§         "largeurfixe": "200",
&&§         "hauteurfixe": "30",
&&§         "x": "164",
&&§         "y": "148"
&&§       },
&&§       "events": [],
&&§       "children": []
&&§     },
&&§     {
&&§       "kind": "bouton",
&&§       "name": "enregistrer",
&&§       "props": {
&&§         "libelle": "Enregistrer",
&&§         "defaut": "true",
&&§         "largeurfixe": "96",
&&§         "hauteurfixe": "32",
&&§         "x": "164",
&&§         "y": "204"
&&§       },
&&§       "events": [],
&&§       "children": []
&&§     },
&&§     {
&&§       "kind": "bouton",
&&§       "name": "annuler",
&&§       "props": {
&&§         "libelle": "Annuler",
&&§         "annuler": "true",
&&§         "largeurfixe": "96",
&&§         "hauteurfixe": "32",
&&§         "x": "268",
&&§         "y": "204"
&&§       },
&&§       "events": [],
&&§       "children": []
&&§     }
&&§   ],
&&§   "code": ""
&&§ }
