&& La visionneuse PDF pilotée par le programme : document neuf, texte écrit,
&& enregistrement, réouverture, import de pages, navigation, erreurs. Les
&& fichiers écrits sont relus par qpdf et pdftotext.
procedure essai(f, a, b, c, d, e, g)
 essayer
  ? "rendu", f(a, b, c, d, e, g)
 capturer err
  ? remplacertexte(err, dossier, "<tmp>")
 finessayer
finprocedure

&& Une commande dont la sortie est montrée telle quelle.
procedure montrer(commande)
 es.ecrire(remplacertexte(systeme.capturer(commande).sortie, dossier, "<tmp>"))
finprocedure

fonction pages(chemin)
 retourner valeur(systeme.capturer("qpdf --show-npages '" .. chemin .. "'").sortie)
finfonction

dossier = systeme.nomtemporaire()
systeme.executer("rm -f '" .. dossier .. "' && mkdir '" .. dossier .. "'")
texte = dossier .. "/texte.pdf"
trois = dossier .. "/trois.pdf"
copie = dossier .. "/copie.pdf"

v = interface.pdf()
? v.famille
&& Avant placement, le visualiseur n'a pas encore d'identifiant mais répond
&& déjà : le document ouvert est gardé une fois placé.
? "hors fenêtre", v:ouvrir("/usr/share/doc/libtasn1-doc/libtasn1.pdf"), v:nombrepages(), v:page()
essai(v.importerpages, v, dossier .. "/absent.pdf")

fen = interface.fenetre({titre = "pdf", largeur = 500, hauteur = 400})
fen:ajouter(v)
? v.genre
? "placé", v:nombrepages()
v:fermer()
? "sans document", v:nombrepages(), v:page()
v:allera(3)
v:ajoutertexte(1, 72, 700, "rien")
? "toujours rien", v:nombrepages(), v:page(), v:enregistrer(texte)
essai(v.importerpages, v, "/usr/share/doc/libtasn1-doc/libtasn1.pdf")

&& Un document neuf : une page A4, sans chemin tant qu'il n'est pas enregistré.
? "nouveau", v:nouveau(), v:nombrepages(), v:page(), v:enregistrer()
v:ajoutertexte(1, 72, 700, "Bonjour depuis Varno" .. car(13) .. car(10) .. "Deuxième ligne" .. car(13) .. "Troisième", 10)
&& Des pages qui n'existent pas : rien ne change.
v:ajoutertexte(0, 72, 600, "page zéro")
v:ajoutertexte(2, 72, 600, "page deux")
? "enregistré", v:enregistrer(texte), v:enregistrer()
montrer("qpdf --check '" .. texte .. "' >/dev/null && echo qpdf ok")
montrer("pdftotext -layout '" .. texte .. "' - | sed 's/ *$//; /^$/d'")
montrer("pdfinfo '" .. texte .. "' | grep -E '^Page size'")
&& Les lignes : à y, puis 1,25 × 10 points plus bas chaque fois.
montrer("pdftotext -bbox '" .. texte .. "' - | grep -oE 'yMin=\"[0-9.]+\"' | tr -dc '0-9.\\n' | uniq | awk 'NR > 1 { print $1 - p } { p = $1 }'")

&& Une page de format libre.
? "format", v:nouveau(200, 100), v:nombrepages()
v:enregistrer(dossier .. "/petit.pdf")
montrer("pdfinfo '" .. dossier .. "/petit.pdf' | grep -E '^Page size'")

&& Un fichier absent ne remplace pas le document montré.
? "absent", v:ouvrir(dossier .. "/absent.pdf"), v:nombrepages()
&& Relatif au dossier courant.
relatif = remplacertexte(systeme.capturer("realpath --relative-to=. '" .. texte .. "'").sortie, car(10), "")
? "relatif", gauche(relatif, 1) <> "/", v:ouvrir(relatif), v:nombrepages(), v:page()

&& Import : la source de trois pages faite par qpdf.
systeme.executer("qpdf --empty --pages '" .. texte .. "' 1 '" .. texte .. "' 1 '" .. texte .. "' 1 -- '" .. trois .. "'")
v:nouveau()
? "import tout", v:importerpages(trois), v:nombrepages(), v:page()
v:allera(2)
? "import fin", v:importerpages(trois, " 2 - 3 ", 99), v:nombrepages(), v:page()
v:allera(2)
? "import milieu", v:importerpages(trois, "1", 2), v:nombrepages(), v:page()
? "import zéro", v:importerpages("/usr/share/doc/libtasn1-doc/libtasn1.pdf", "1,2", 0), v:nombrepages(), v:page()
&& Les échecs laissent le document tel quel.
fichier.ecrire(dossier .. "/vide.pdf", "")
fichier.ecrire(dossier .. "/faux.pdf", "ceci n'est pas un PDF")
essai(v.importerpages, v, trois, "9")
essai(v.importerpages, v, trois, "3-1")
essai(v.importerpages, v, dossier .. "/vide.pdf")
essai(v.importerpages, v, dossier .. "/faux.pdf")
essai(v.importerpages, v, dossier .. "/absent.pdf")
essai(v.importerpages, v, dossier)
&& Un fichier de 2 Gio ou plus n'est pas lu (creux : rien n'est écrit).
systeme.executer("truncate -s 2G '" .. dossier .. "/gros.pdf'")
essai(v.importerpages, v, dossier .. "/gros.pdf")
? "gros", v:ouvrir(dossier .. "/gros.pdf"), v:nombrepages()
? "inchangé", v:nombrepages(), v:page()
? "copie", v:enregistrer(copie)
? "pages écrites", pages(copie)
montrer("qpdf --check '" .. copie .. "' >/dev/null && echo qpdf ok")
montrer("pdftotext -f 1 -l 1 '" .. copie .. "' - | head -1")
montrer("pdftotext -f 2 -l 2 '" .. copie .. "' - | head -1")

&& Navigation : bornée aux pages du document.
v:allera(0)
? "allera 0", v:page()
v:allera(999)
? "allera 999", v:page()
v:allera(4)
? "allera 4", v:page()
v:zoom(20)
v:zoom(0)
v:zoom(1.5)

&& Un fichier qui n'est pas un PDF : faux, le document reste.
? "faux pdf", v:ouvrir(dossier .. "/faux.pdf"), v:nombrepages()
&& Réouverture de la copie, puis fermeture.
? "rouvert", v:ouvrir(copie), v:nombrepages(), v:page()
v:allera(3)
? "page", v:page()
v:fermer()
? "fermé", v:nombrepages(), v:page(), v:enregistrer()

&& Un fichier protégé ouvert avec son mot de passe : aucune question.
systeme.executer("qpdf --encrypt u o 256 -- '" .. texte .. "' '" .. dossier .. "/protege.pdf'")
? "protégé", v:ouvrir(dossier .. "/protege.pdf", "u"), v:nombrepages()
&& Sans mot de passe et hors de la boucle d'interface, la question ne peut
&& pas attendre l'utilisateur : avertissement, faux, le document reste.
? "sans mot de passe", v:ouvrir(dossier .. "/protege.pdf"), v:nombrepages()

&& Les arguments, lus dans l'ordre.
essai(v.ouvrir, v)
essai(v.ouvrir, v, 12)
essai(v.ouvrir, v, "x.pdf", {})
essai(v.nouveau, v, "large")
essai(v.allera, v, 1.5)
essai(v.zoom, v)
essai(v.ajoutertexte, v, 1, 2, 3)
essai(v.ajoutertexte, v, "un", 2, 3, "t")
essai(v.ajoutertexte, v, 1, 2, 3, "t", "grand")
essai(v.importerpages, v, trois, 5)
essai(v.importerpages, v, trois, "1", "avant")
essai(v.nombrepages, 3)
systeme.executer("rm -r '" .. dossier .. "'")
fen:fermer()
