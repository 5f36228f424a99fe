&& L'éditeur d'états sans fenêtre : ses 16 méthodes sur l'état par défaut,
&& les refus rendus en texte, les erreurs d'arguments et de receveur, et
&& l'aperçu PDF.
procedure essai(f, a, b, c, d)
 essayer
  f(a, b, c, d)
  ? "pas d'erreur"
 capturer err
  ? remplacertexte(err, systeme.dossierprogramme(), "<programme>")
 finessayer
finprocedure

fonction uid(c, nom)
 pour chaque n dans c:noeuds()
  si n.nom = nom
   retourner n.uid
  finsi
 finpour
 retourner nul
finfonction

procedure arbre(c)
 pour chaque n dans c:noeuds()
  ? n.nom, n.genre, remplacertexte(n.chemin, car(9), "/"), n.niveau, n.conteneur
 finpour
finprocedure

procedure props(c)
 pour chaque p dans c:proprietes()
  ? " ", p.cible, p.nom, p.genre, "[" .. p.valeur .. "]", #p.choix, joindre(p.choix, ",")
 finpour
finprocedure

procedure geom(c)
 locale s = ""
 pour chaque p dans c:proprietes()
  si p.cible = "geom"
   s = s .. p.nom .. "=" .. p.valeur .. " "
  finsi
 finpour
 ? s
finprocedure

procedure renomme(c, u, nom, projet)
 locale r = c:renommer(u, nom, projet)
 ? "[" .. nom .. "]", r.message, r.ancien
finprocedure

dossier = systeme.dossierprogramme()

? "-- l'état par défaut"
c = interface.etat({nom = "ventes"})
? c:nom()
? hachage(c:code())
? c:codeexemple()
arbre(c)
? #c:noeuds(), c:noeuds()[3].chemin = "état ventes" .. car(9) .. "entete" .. car(9) .. "titre"
? c:selection() = c:noeuds()[1].uid
e = c:element()
? e.nom, e.genre, e.titre, "[" .. e.aide .. "]"

? "-- sélection d'un texte"
c:selectionner(uid(c, "titre"))
? c:selection() = uid(c, "titre")
e = c:element()
? e.nom, e.genre, e.titre
? e.aide
? #c:proprietes()
props(c)
c:selectionner(uid(c, "entete"))
e = c:element()
? e.nom, e.genre, e.titre, #c:proprietes()
props(c)
c:selectionner()
? c:element().genre, #c:proprietes()
props(c)
c:selectionner(999999999)
? c:element().genre
c:selectionner(uid(c, "logo"))
? c:element().genre
c:selectionner(uid(c, "trait"))
? c:element().nom, c:element().aide = ""

? "-- propriétés"
c:selectionner(uid(c, "titre"))
? c:fixerpropriete("couleur", "#12345")
? c:fixerpropriete("couleur", "#123456"), c:fixerpropriete("couleur", "")
? c:fixerpropriete("couleur", " #ABCDEF ")
? c:fixerpropriete("taille", 18), c:fixerpropriete("nouvelle", "x", "autre")
geom(c)
? c:fixerpropriete("largeur", -5, "geom"), c:fixerpropriete("x", "abc", "geom")
geom(c)
? c:fixerpropriete("largeur", 400, "geom")
geom(c)
? c:fixerpropriete("largeur", 40, "geom"), c:fixerpropriete("x", "12,5", "geom")
geom(c)
? c:fixerpropriete("y", 30, "geom"), c:fixerpropriete("hauteur", 5, "geom")
geom(c)
c:selectionner(uid(c, "entete"))
geom(c)
? c:fixerpropriete("hauteur", 1, "geom")
geom(c)
c:selectionner(uid(c, "pied"))
? c:fixerpropriete("importe", 1, "geom")
geom(c)
? c:fixerpropriete("hauteur", 25, "geom"), c:fixerpropriete("fond", "vert")
geom(c)
c:selectionner()
? c:fixerpropriete("orientation", "paysage", "geom")
? c:element().titre

? "-- valeurs non finies"
c:selectionner(uid(c, "libelle"))
geom(c)
pour chaque v dans {"inf", "-inf", "INF", "nan", "1e999", 1e999, 1e999 - 1e999}
 ? v, c:fixerpropriete("x", v, "geom"), c:fixerpropriete("largeur", v, "geom"), c:fixerpropriete("hauteur", v, "geom")
finpour
geom(c)
c:selectionner(uid(c, "ligne"))
pour chaque v dans {"inf", "nan", "-inf", "1e999"}
 c:fixerpropriete("hauteur", v, "geom")
 geom(c)
finpour
? c:zoom(), c:zoom(1e999 - 1e999), c:zoom()

? "-- renommer"
fichier.creerdossier(dossier .. "/projet")
fichier.ecrire(dossier .. "/projet/etat_autre.prg", "")
p = dossier .. "/projet"
renomme(c, 999999999, "x", p)
renomme(c, uid(c, "titre"), "2e", p)
renomme(c, uid(c, "titre"), "  total ", p)
renomme(c, uid(c, "date"), "total", p)
renomme(c, uid(c, "ligne"), "a b", p)
renomme(c, uid(c, "ligne"), "PIED", p)
renomme(c, uid(c, "ligne"), "LIGNE", p)
renomme(c, uid(c, "LIGNE"), "ligne", p)
renomme(c, c:noeuds()[1].uid, "é", p)
renomme(c, c:noeuds()[1].uid, "ventes", p)
renomme(c, c:noeuds()[1].uid, "autre", p)
renomme(c, c:noeuds()[1].uid, " bilan" .. car(10), p)
? c:nom()
renomme(c, c:noeuds()[1].uid, "ventes", "")
arbre(c)

? "-- ordre"
c:selectionner(uid(c, "entete"))
c:monter()
c:descendre()
? c:noeuds()[2].nom, c:noeuds()[6].nom
c:selectionner(uid(c, "pied"))
c:descendre()
c:selectionner(uid(c, "date"))
c:descendre()
c:descendre()
c:monter()
c:monter()
c:monter()
arbre(c)

? "-- nouvelles zones"
c:selectionner()
c:nouvellezone()
c:nouvellezone("entete")
? c:element().nom
c:selectionner(uid(c, "libelle"))
c:nouvellezone("zone")
c:nouvellezone("total")
c:selectionner(uid(c, "entete"))
c:nouvellezone()
pour chaque n dans c:noeuds()
 si n.niveau = 1
  c:selectionner(n.uid)
  ? n.nom, c:proprietes()[1].valeur
 finsi
finpour
c:selectionner(uid(c, "zone3"))
c:supprimer()
? c:element().genre
c:selectionner(uid(c, "valeur"))
c:supprimer()
? c:element().nom
? c:codeexemple()

? "-- zoom"
? c:zoom(), c:zoom(10), c:zoom(0), c:zoom(2), c:zoom()
? c:zoom(1.25), c:zoom(-1), c:zoom(1e999), c:zoom(-1e999)

? "-- aperçu"
d = interface.etat({nom = "ventes"})
r = d:apercu(dossier .. "/sortie/neuf/apercu.pdf")
? remplacertexte(r.chemin, dossier, "<programme>"), "[" .. r.erreurs .. "]"
pdf = dossier .. "/sortie/neuf/apercu.pdf"
? systeme.capturer("qpdf --check '" .. pdf .. "' >/dev/null && echo qpdf ok").sortie
? systeme.capturer("pdftotext '" .. pdf .. "' - | grep -o '{libelle}\\|{valeur}\\|{titre}\\|Page 1 / 1' | sort | uniq -c").sortie
&& Une image absente est signalée, le PDF est écrit quand même ; son
&& chemin est relatif au projet.
fichier.creerdossier(dossier .. "/photos")
fichier.ecrire(dossier .. "/photos/etat_photos.json", '{"etat": "photos", "props": {}, "zones": [' .. ;
 '{"name": "ligne", "height": 30, "props": {}, "items": [' .. ;
 '{"kind": "image", "name": "photo", "x": 0, "y": 0, "w": 30, "h": 20, "props": {"chemin": "absente.png"}}, ' .. ;
 '{"kind": "texte", "name": "libelle", "x": 40, "y": 0, "w": 60, "h": 6, "props": {"texte": "{libelle}"}}]}]}')
f = interface.etat({fichier = dossier .. "/photos/etat_photos.json", projet = dossier .. "/photos"})
r = f:apercu(dossier .. "/sortie/photos.pdf", dossier .. "/photos")
? remplacertexte(r.erreurs, dossier, "<programme>")
pdf = dossier .. "/sortie/photos.pdf"
? systeme.capturer("qpdf --check '" .. pdf .. "' >/dev/null && echo qpdf ok").sortie
? systeme.capturer("pdftotext '" .. pdf .. "' - | grep -c '{libelle}'").sortie
&& Un aperçu refusé laisse le PDF précédent tel quel ; un second aperçu
&& passe ensuite (le verrou de l'interface est libre).
avant = fichier.lire(pdf)
essai(f.apercu, f, dossier .. "/photos/etat_photos.json/x.pdf")
fichier.ecrire(dossier .. "/bloque", "")
essai(f.apercu, f, dossier .. "/bloque/photos.pdf")
? fichier.lire(pdf) = avant
r = f:apercu(pdf, dossier .. "/photos")
? r.erreurs <> "", fichier.existe(pdf)

? "-- erreurs"
essai(c.nom, interface.bouton("b"))
essai(c.noeuds, 1)
essai(c.zoom, c, "x")
essai(c.zoom, interface.bouton("b"), "x")
essai(c.fixerpropriete, c)
essai(c.fixerpropriete, interface.bouton("b"), "x", "y")
essai(c.renommer, c, "x", "y")
essai(c.renommer, c, 1)
essai(c.selectionner, c, "x")
essai(c.selectionner, c, 1.5)
essai(c.apercu, c)
essai(c.apercu, c, dossier .. "/projet/etat_autre.prg/x.pdf")
essai(c.nouvellezone, interface.bouton("b"))
essai(interface.etat, {fichier = "absent.prg"})
fichier.ecrire(dossier .. "/vide.prg", "? 1" .. car(10))
essai(interface.etat, {fichier = "vide.prg"})
essai(interface.paletteetat, 1)
essai(interface.paletteetat, interface.bouton("b"))
? interface.paletteetat(c) <> nul
? c.genre, interface.paletteetat(c).genre

? "-- relu"
fichier.ecrire(dossier .. "/etat_ventes.prg", c:code())
e = interface.etat({fichier = "etat_ventes.prg"})
? e:code() = c:code(), e:nom()
fichier.supprimer(dossier .. "/etat_ventes.prg")
fichier.supprimer(dossier .. "/vide.prg")
fichier.supprimer(dossier .. "/projet/etat_autre.prg")

? "-- documentation"
d = varno.documentation("interface")
debut = 0
pour i = 1 jusqua #d
 si d[i].signature = "interface.etat{projet=, fichier= | nom=}"
  debut = i
 finsi
suivant
&& Du canevas de l'éditeur d'états à la fin de la liste, quel que soit le
&& nombre des entrées d'avant (chaque genre de contrôle en ajoute une).
? #d - debut + 1
pour i = debut jusqua #d
 ? d[i].signature, "|", d[i].description
suivant
