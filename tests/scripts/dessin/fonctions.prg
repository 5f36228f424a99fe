&& Package functions: sizes checked before colours, colour tables, SVG
&& helpers, file reading by extension, and the image object's methods.
essayer
  dessin.image(0, 10)
capturer e
  ? e
finessayer
essayer
  dessin.image(20001, 1, 42)
capturer e
  ? e
finessayer
? dessin.image(20000, 1).largeur
essayer
  dessin.toile(10001, 1)
capturer e
  ? e
finessayer
essayer
  dessin.toile(10, 10, "white", 17)
capturer e
  ? e
finessayer
essayer
  dessin.toile(10000, 10000)
capturer e
  ? e
finessayer
? dessin.toile(10000, 1, "white", 16).largeur
? dessin.toile(2, 2, "white", -5).hauteur

c = dessin.couleur(255, 128, 0)
? c.r, c.g, c.b, c.a
c = dessin.couleur()
? c.r, c.g, c.b, c.a
c = dessin.couleur(300, 0, 0)
? c.r
c = dessin.couleur("rgba(255, 0, 0, 0.5)")
? c.r, c.g, c.b, c.a
c = dessin.couleur({255, 0})
? c.r, c.g, c.b, c.a
c = dessin.couleur({127.5, 0, 0})
? c.r
c = dessin.couleur({r = 255})
? c.r, c.a
c = dessin.couleur("none")
? c.r, c.a
essayer
  dessin.couleur(vrai)
capturer e
  ? e
finessayer
essayer
  dessin.couleur(1.5, 2, 3)
capturer e
  ? e
finessayer

? dessin.extrairesvg("rien ici") = nul
? dessin.extrairesvg("Voilà : <svg><g> fin")
t = dessin.taillesvg("<svg width='200' viewBox='0 0 100 50'>")
? t.largeur, t.hauteur
i = dessin.svg("<svg width='100' height='50'><rect width='10' height='10' fill='red'/></svg>", 0, 25)
? i.largeur, i.hauteur, i:pixel(1, 1).r, i:pixel(1, 1).g

img = dessin.image(3, 2, "black")
img:fixerpixel(0, 0, "red")
img:fixerpixel(1, 0)
img:fixerpixel(2, 0, "none")
img:fixerpixel(-1, 0, "red")
img:fixerpixel(0, 1, {255, 255, 255, 0.5})
? img:pixel(0, 0).r, img:pixel(1, 0).r, img:pixel(2, 0).r, img:pixel(0, 1).g
? img:pixel(3, 0) = nul
? img:decrire(2)
chemin = "/tmp/kbvarno_dessin_fonctions"
? img:enregistrer(chemin + ".PPM") = chemin + ".PPM"
? img:enregistrerppm(chemin + ".bmp") = chemin + ".bmp"
? dessin.lire(chemin + ".PPM"):pixel(0, 0).r
img:enregistrerbmp(chemin + "_vrai.BMP")
? dessin.lire(chemin + "_vrai.BMP"):pixel(0, 0).r
essayer
  dessin.lire(chemin + ".bmp")
capturer e
  ? e
finessayer
essayer
  dessin.lire("x.gif")
capturer e
  ? e
finessayer
essayer
  dessin.lire("/tmp/kbvarno_absent_dessin.png")
capturer e
  ? e
finessayer
&& A header declaring more pixels than the file holds, and a folder: both
&& refused in French, naming the file, before any picture is made. A width
&& that is no integer is named as it stands in the header.
fichier.ecrire(chemin + "_court.ppm", "P6\n20000 20000\n255\n")
fichier.ecrire(chemin + "_x2.ppm", "P6\nx2 1\n255\nabc")
si fichier.existe(chemin + "_dossier.png")
  fichier.supprimer(chemin + "_dossier.png")
finsi
fichier.creerdossier(chemin + "_dossier.png")
pour chaque nom dans {"_court.ppm", "_x2.ppm", "_dossier.png"}
  essayer
    dessin.lire(chemin + nom)
  capturer e
    ? e
  finessayer
finpour
fichier.supprimer(chemin + "_court.ppm")
fichier.supprimer(chemin + "_x2.ppm")
fichier.supprimer(chemin + "_dossier.png")
essayer
  img:enregistrer("/tmp/kbvarno_pas_de_dossier/x.bmp")
capturer e
  ? e
finessayer
essayer
  img.pixel(0, 0)
capturer e
  ? e
finessayer
essayer
  img.largeur = 5
capturer e
  ? e
finessayer
