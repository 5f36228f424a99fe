&& Démonstration de Varno+ : un programme de bureau sur une table de ventes.
&& Une grille sur une zone de travail DuckDB, un graphe qui suit le filtre
&& de la grille, un formulaire du concepteur pour ajouter une vente, et un
&& état PDF imprimé avec rapport puis montré dans la visionneuse.

si estnul(systeme.env("DISPLAY")) et estnul(systeme.env("WAYLAND_DISPLAY"))
 es.erreur:ecrire("demo : aucun affichage graphique (DISPLAY non défini), la démonstration ne peut pas s'ouvrir\n")
 systeme.quitter(1)
finsi

nomsMois = {"jan", "fév", "mar", "avr", "mai", "jun", "jul", "aoû", "sep", "oct", "nov", "déc"}
regionChoisie = ""
ouverte = faux

&& La grille et le graphe relus depuis la zone de travail, filtrée par région.
procedure afficherVentes()
 filtrerVentes(regionChoisie)
 parMois = {}
 pour m = 1 a 12
  parMois[m] = 0
 finpour
 grille:vider()
 parcourir
  grille:ajouterligne(jour, region, produit, quantite, montant)
  m = nombre(souschaine(jour, 5, 2))
  parMois[m] = parMois[m] + montant
 finparcourir
 pour m = 1 a 12
  graphe:ajouterdonnee(1, m, arrondi(parMois[m], 2))
 finpour
 graphe:libelleserie(1, sisinon(regionChoisie = "", "Toutes régions", regionChoisie))
 etat.texte = grille:nombre() .. " ventes, " .. chaine(nombre(grille:valeurpied("montant")), 0, 2) .. " €"
 ? "ventes affichées :", sisinon(regionChoisie = "", "toutes", regionChoisie), grille:nombre()
finprocedure

procedure changerRegion(ev)
 choix = ev.texte
 regionChoisie = sisinon(choix = "Toutes", "", choix)
 afficherVentes()
finprocedure

&& Le formulaire dessiné dans le concepteur (form_vente.prg).
procedure nouvelleVente(ev)
 f = FORMVENTE_OUVRIR()
 f.enregistrer.surclic = @enregistrerVente
 f.annuler.surclic = @fermerFormulaire
finprocedure

procedure enregistrerVente(ev)
 f = formvente
 q = nombre(f.quantite.texte)
 si estnul(q) ou q <= 0 ou longueur(f.date.texte) <> 8
  interface.alerte("Saisissez une date AAAAMMJJ et une quantité positive.", "attention", "Saisie incomplète")
  retourner
 finsi
 && La valeur d'une liste déroulante est le numéro de l'élément choisi.
 regionVente = regions[nombre(f.region.valeur)]
 produitVente = produits[nombre(f.produit.valeur)]
 utiliser ventes
 ajouter jour par f.date.texte, region par regionVente, produit par produitVente, quantite par q, montant par arrondi(q * prix[produitVente], 2)
 f.fenetre:fermer()
 afficherVentes()
 ? "vente ajoutée"
finprocedure

procedure fermerFormulaire(ev)
 formvente.fenetre:fermer()
finprocedure

&& Les lignes de la grille, telles que filtrées, dans l'état etat_ventes.prg.
procedure imprimer(ev)
 chemin = systeme.dossierprogramme() .. "/ventes.pdf"
 r = rapport.debut(chemin, "ventes")
 r:entete("entete", {titre = "Ventes 2025", filtre = sisinon(regionChoisie = "", "toutes", regionChoisie)})
 pour i = 1 a grille:nombre()
  l = grille:ligne(i)
  r:ajoute("ligne", {jour = souschaine(l[1], 7, 2) .. "/" .. souschaine(l[1], 5, 2) .. "/" .. gauche(l[1], 4), region = l[2], produit = l[3], quantite = l[4], montant = l[5]})
 finpour
 r:ajoute("total", {lignes = grille:nombre(), quantite = grille:valeurpied("quantite"), montant = grille:valeurpied("montant")})
 r:fin()
 ? "PDF écrit : " .. chemin
 apercu = interface.fenetre({titre = "Aperçu de l'état des ventes", largeur = 1040, hauteur = 720})
 vue = interface.pdf()
 vue.poids = 1
 apercu:ajouter(vue)
 vue:ouvrir(chemin)
finprocedure

procedure choisirMenu(ev)
 action = ev.chemin[2]
 si action = "Nouvelle vente…"
  nouvelleVente(ev)
 sinonsi action = "Imprimer l'état PDF"
  imprimer(ev)
 sinonsi action = "Quitter"
  interface.quitter()
 sinonsi action = "À propos"
  interface.alerte("Démonstration de Varno+ : grille, graphe, formulaire et état PDF sur une table DuckDB.", "information", "À propos")
 finsi
finprocedure

procedure fenetreOuverte(ev)
 ouverte = vrai
 ? "fenêtre ouverte"
finprocedure

ouvrirVentes()

fen = interface.fenetre({titre = "Ventes - démonstration Varno+", largeur = 1100, hauteur = 700})
fen.surouverture = @fenetreOuverte
menu = interface.barremenu()
menu.surselection = @choisirMenu

barre = interface.rangee()
barre.hauteurfixe = 44
boutonAjout = interface.bouton("Nouvelle vente…")
boutonAjout.surclic = @nouvelleVente
boutonPdf = interface.bouton("Imprimer l'état PDF")
boutonPdf.surclic = @imprimer
choixRegion = interface.combo("Toutes", "Nord", "Sud", "Est", "Ouest")
choixRegion.surselection = @changerRegion
etat = interface.etiquette("")
barre:ajouter(boutonAjout, boutonPdf, interface.etiquette("Région :", "droite"), choixRegion, etat)

grille = interface.grille()
graphe = interface.graphe("colonnes", "Chiffre d'affaires par mois (€)")
vues = interface.separateur({vertical = vrai, position = 0.55})
vues.poids = 1
vues:ajouter(grille, graphe)
fen:ajouter(menu, barre, vues)

&& Les menus, la grille et le graphe se remplissent une fois dans la fenêtre.
menu:ajouter("Fichier", "Imprimer l'état PDF")
menu:ajouter("Fichier", "Quitter")
menu:ajouter("Ventes", "Nouvelle vente…")
menu:ajouter("Aide", "À propos")

grille:ajoutercolonne({nom = "jour", titre = "Date", genre = "date", largeur = 100})
grille:ajoutercolonne({nom = "region", titre = "Région", largeur = 90})
grille:ajoutercolonne({nom = "produit", titre = "Produit", largeur = 110})
grille:ajoutercolonne({nom = "quantite", titre = "Quantité", genre = "nombre", largeur = 100, decimales = 0})
grille:ajoutercolonne({nom = "montant", titre = "Montant", genre = "nombre", largeur = 130, decimales = 2})
grille:fixerpied("quantite")
grille:fixerpied("montant")
pour m = 1 a 12
 graphe:libellecategorie(m, nomsMois[m])
finpour
afficherVentes()
? "prêt"

interface.executer()
si non ouverte
 es.erreur:ecrire("demo : l'affichage graphique n'a pas pu s'ouvrir\n")
 systeme.quitter(1)
finsi
