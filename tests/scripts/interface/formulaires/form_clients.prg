&& Formulaire « Clients » - généré par le concepteur de kbvarno+.
&& Régénéré à chaque modification dans le concepteur : modifiez le dessin là-bas, pas ce fichier.
&& FORMCLIENTS_OUVRIR() ouvre la fenêtre et renvoie ses contrôles, aussi rangés dans la
&& variable globale formclients (formclients.fenetre, formclients.nom_du_controle…).

fonction FORMCLIENTS_OUVRIR()
  globale formclients
  locale f = {}
  f.fenetre = interface.fenetre{titre = "Formulaire Clients", largeur = 640, hauteur = 480, disposition = "vertical"}
  formclients = f
retourner f
finfonction

&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.
&&§ {
&&§   "kind": "fenetre",
&&§   "name": "Clients",
&&§   "props": {
&&§     "titre": "Formulaire Clients"
&&§   },
&&§   "events": [],
&&§   "children": [],
&&§   "code": ""
&&§ }
