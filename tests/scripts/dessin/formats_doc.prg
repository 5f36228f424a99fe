&& img:enregistrer choisit le format par l'extension, en majuscules comme
&& en minuscules : .png écrit un PNG, .ppm un PPM (P6), tout autre nom
&& (.bmp, .pnm, sans extension...) un BMP. Les premiers octets le montrent.
img = dessin.image(4, 3, "#3366cc")
dossier = fichier.dossiertemp()
pour chaque nom dans {"a.png", "a.PPM", "a.bmp", "a.pnm", "a"}
 chemin = fichier.joindre(dossier, "formats_doc_" .. nom)
 img:enregistrer(chemin)
 ? nom, gauche(binaire.hex(fichier.lireoctets(chemin)), 8)
 fichier.supprimer(chemin)
suivant
&& dessin.lire lit aussi les PNG ; un pixel transparent y est posé sur du
&& blanc (l'image n'a pas de canal alpha) : le pixel rouge à moitié
&& transparent de ce PNG RGBA de 1 × 1 se lit rose.
chemin = fichier.joindre(dossier, "formats_doc_alpha.png")
fichier.ecrireoctets(chemin, binaire.dehex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da63f8cfc0d0000004810180f30bdca00000000049454e44ae426082"))
p = dessin.lire(chemin):pixel(0, 0)
? p.r, p.g, p.b
fichier.supprimer(chemin)
&& polyligne et polygone prennent leurs points en paires {{x, y}, ...} ou
&& en une liste plate {x1, y1, x2, y2, ...} : les deux tracent la même ligne.
t1 = dessin.toile(20, 10, "white", 1)
t1:polyligne({{2, 5}, {18, 5}}, 3, "black")
t2 = dessin.toile(20, 10, "white", 1)
t2:polyligne({2, 5, 18, 5}, 3, "black")
? t1:terminer():pixel(10, 5).r, t2:terminer():pixel(10, 5).r
