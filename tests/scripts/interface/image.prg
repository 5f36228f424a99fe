&& Le contrôle image : une image BMP de 240 x 160 points est mise en page à
&& sa taille dès la première image de la fenêtre (le bouton dessous ne saute
&& pas au premier mouvement du pointeur) ; réécrite sous le même chemin puis
&& redonnée à « valeur », elle est relue ; un fichier qu'elle ne peut pas
&& montrer laisse la marque de l'image absente et une ligne sur la sortie
&& d'erreur, à la création comme à « valeur », et le programme continue.
procedure essai(f, a)
 essayer
  f(a)
  ? "accepté"
 capturer err
  ? remplacertexte(err, dossier, "<tmp>")
 finessayer
finprocedure

&& Une image BMP de 24 bits, d'une seule couleur.
procedure peindre(chemin, rouge, vert, bleu)
 systeme.executer("python3 '" .. dossier .. "/bmp.py' '" .. chemin .. "' 240 160 " .. rouge .. " " .. vert .. " " .. bleu)
finprocedure

procedure clic(ev)
 peindre(photo, 0, 0, 255)
 i.valeur = photo
 ? "réécrite"
finprocedure

dossier = systeme.nomtemporaire()
systeme.executer("rm -f '" .. dossier .. "' && mkdir '" .. dossier .. "'")
fichier.ecrire(dossier .. "/bmp.py", "import struct, sys\npath, w, h, r, g, b = sys.argv[1], *map(int, sys.argv[2:])\nrow = bytes([b, g, r]) * w\nrow += bytes(-len(row) % 4)\npix = row * h\nhead = b'BM' + struct.pack('<IHHI', 54 + len(pix), 0, 0, 54)\nhead += struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(pix), 2835, 2835, 0, 0)\nopen(path, 'wb').write(head + pix)\n")
photo = dossier .. "/photo.bmp"
peindre(photo, 255, 0, 0)
fichier.ecrire(dossier .. "/texte.bmp", "pas une image")

&& Depuis le dossier de l'essai, les chemins relatifs que les lignes
&& d'erreur nomment ne dépendent pas du nom du dossier temporaire.
ici = fichier.courant()
fichier.changer(dossier)
fichier.creerdossier("dossier.bmp")
essai(interface.image, "absente.bmp")
essai(interface.image, "dossier.bmp")
essai(interface.image, "texte.bmp")
essai(interface.image, "")
i = interface.image(photo)
essayer
 i.valeur = "absente.bmp"
 ? remplacertexte(i.valeur, dossier, "<tmp>")
capturer err
 ? remplacertexte(err, dossier, "<tmp>")
finessayer
i.valeur = photo
fichier.changer(ici)
? remplacertexte(i.valeur, dossier, "<tmp>")

fen = interface.fenetre({titre = "image", largeur = 300, hauteur = 260})
b = interface.bouton("Réécrire")
b.surclic = @clic
fen:ajouter(i, b)
? "prêt"
