&& The default design "factures" filled with 120 rows: 34 rows a page
&& (rows start at 34 mm, the limit is 275 mm) give four pages, each with its
&& header, its rows and "Page n / 4" in its footer. The PDF is checked by
&& pdfinfo, pdftotext and qpdf; page 1 rasterised at 72 dpi shows the header
&& rule 30 mm (85 px) from the top, and its PNG is kept for a person.
dossier = systeme.nomtemporaire()
systeme.supprimer(dossier)
r = rapport.debut(dossier .. "/sortie/factures")
? r.etat, r.page(), r.nombrepages()
r:entete("entete", {titre = "Factures"})
pour i = 1 a 120
  r:ajoute("ligne", {libelle = "Article " .. i, valeur = i * 1.5})
finpour
? r.nombrepages()
chemin = r.fin()
? chemin = dossier .. "/sortie/factures.pdf", r.chemin = chemin, r.nombrepages(), r.page()
? systeme.capturer("pdfinfo '" .. chemin .. "' | grep '^Pages:'").sortie
? systeme.capturer("pdftotext '" .. chemin .. "' - | grep -aoE '^(Page .*|Article (1|34|35|120))$|Factures$'").sortie
? systeme.capturer("qpdf --check '" .. chemin .. "' >/dev/null && echo 'qpdf : correct'").sortie
&& The picture for a person, beside the build's other screenshots.
images = systeme.env("KBGUI_PATH") .. "/screenshots"
systeme.executer("mkdir -p '" .. images .. "' && pdftoppm -r 72 -f 1 -l 1 -singlefile -png '" .. chemin .. "' '" .. images .. "/rapport_factures_page1'")
systeme.executer("pdftoppm -r 72 -f 1 -l 1 -singlefile -gray '" .. chemin .. "' '" .. dossier .. "/page1'")
&& Rows of the grey page where a dark rule crosses most of the width.
fichier.ecrire(dossier .. "/regle.py", "import sys\n" ..
  "data = open(sys.argv[1], 'rb').read()\n" ..
  "parts = data.split(maxsplit=4)\n" ..
  "w, h = int(parts[1]), int(parts[2])\n" ..
  "pixels = parts[4]\n" ..
  "rows = [y for y in range(h) if sum(1 for x in range(w) if pixels[y * w + x] < 100) > w // 2]\n" ..
  "print('regle a', rows[0] if rows else None, 'px du haut sur', h)\n")
? systeme.capturer("python3 '" .. dossier .. "/regle.py' '" .. dossier .. "/page1.pgm'").sortie
systeme.supprimer(dossier)
