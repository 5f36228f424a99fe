&& La visionneuse Markdown : ses méthodes agissent sur la vue elle-même,
&& donc aussi avant son placement ; texte ajouté, chargé et vidé, position
&& de défilement, et les erreurs.
procedure p()
finprocedure

&& Appelle f(a, b, c) et montre l'erreur, le dossier du programme abrégé.
procedure essai(f, a, b, c)
 essayer
  f(a, b, c)
 capturer err
  ? remplacertexte(err, systeme.dossierprogramme(), "<programme>")
 finessayer
finprocedure

dossier = systeme.dossierprogramme()
fichier.ecrire(dossier .. "/doc.md", "# Titre" .. car(10) .. "corps")

m = interface.markdown("un")
? m.famille
&& Avant placement : l'identifiant est 0, la vue change pourtant.
m:ajouter("deux", 3)
m:defilera(120)
? "position", m:position()
fen = interface.fenetre({titre = "markdown", largeur = 300, hauteur = 200})
fen:ajouter(m)
? m.genre
? m.valeur = "un" .. car(10) .. "deux" .. car(10) .. "3"
&& Un texte qui finit déjà par une fin de ligne n'en reçoit pas d'autre ;
&& la position est gardée.
m:vider()
m:ajouter({"a" .. car(10), "b"})
? m.valeur = "a" .. car(10) .. "b", m:position()
m:defilera(30)
m:ajouter("c")
? "gardée", m:position()
m:defilera(-50)
? "négative", m:position()
m:defilera(75.5)
m:defilera("DEBUT")
? "début", m:position()
m:defilera(40)
m:charger("doc.md")
? "chargé", m.valeur = "# Titre" .. car(10) .. "corps", m:position()
m:defilera(40)
m:vider()
? "vidé", longueur(m.valeur), m:position()
&& Les textes et nombres d'une table passent par leur texte affiché.
m:ajouter({1.5, vrai})
? m.valeur = "1.5" .. car(10) .. "vrai"

&& Le fichier est lu avant que le contrôle soit examiné ; chemin résolu
&& depuis le dossier du programme, absolu tel quel.
essai(m.charger, m, "absent.md")
essai(m.charger, m, dossier .. "/absent.md")
essai(m.charger, m, dossier)
b = interface.bouton("b")
essai(m.charger, b, "absent.md")
md = interface.markdown()
essai(md.charger, b, "doc.md")
essai(md.vider, b)
essai(md.ajouter, b, "x")
essai(md.position, b)
essai(md.defilera, b, "fin")
essai(md.defilera, b, 10)
essai(md.vider)
essai(m.defilera, m, "milieu")
essai(m.defilera, m)
essai(m.defilera, m, {})
essai(m.charger, m)

&& Le constructeur : texte, table d'options, fichier relatif.
? interface.markdown({texte = "t"}) <> nul
f = interface.markdown({texte = "ignoré", fichier = "doc.md"})
fen:ajouter(f)
? f.valeur = "# Titre" .. car(10) .. "corps"
essai(interface.markdown, {fichier = "absent.md"})
fichier.supprimer(dossier .. "/doc.md")
fen:fermer()
