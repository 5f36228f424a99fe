&& Des images sans bibliothèque extérieure : un dessin SVG rendu en BMP et en
&& PPM, puis un paysage fait de formes sur une toile anticrénelée, enregistré
&& en BMP et relu pour en vérifier un pixel. Les fichiers s'écrivent à côté
&& du programme.

dossier = systeme.dossierprogramme()

&& 1. Un badge décrit en SVG : dégradés et textes mis à part, le rendu suit
&& les formes, les chemins, les transformations et l'opacité.
badge = [[
<svg xmlns="http://www.w3.org/2000/svg" width="240" height="160" viewBox="0 0 240 160">
  <rect x="4" y="4" width="232" height="152" rx="18" fill="#1f4e8c"/>
  <circle cx="70" cy="80" r="44" fill="#f2c14e" stroke="#ffffff" stroke-width="6"/>
  <path d="M 130 120 L 160 40 L 190 120 Z" fill="#e4572e" opacity="0.9"/>
  <g transform="translate(150 60) rotate(20)">
    <rect x="0" y="0" width="60" height="14" fill="#76b041"/>
  </g>
  <polyline points="20,140 60,120 100,140 140,120 180,140 220,120" fill="none" stroke="#ffffff" stroke-width="4"/>
</svg>
]]
taille = dessin.taillesvg(badge)
? "SVG déclaré :", taille.largeur, "x", taille.hauteur
img = dessin.svg(badge)
img:enregistrerbmp(dossier .. "/badge.bmp")
img:enregistrerppm(dossier .. "/badge.ppm")
? "badge.bmp et badge.ppm :", img.largeur, "x", img.hauteur
&& Le même dessin deux fois plus grand : le SVG est vectoriel.
grand = dessin.svg(badge, 480, 320)
grand:enregistrer(dossier .. "/badge_grand.bmp")
? "badge_grand.bmp :", grand.largeur, "x", grand.hauteur

&& 2. Un paysage sur une toile : ciel, soleil, collines, maison, clôture.
t = dessin.toile(320, 200, "#bfe3ff")
t:rectangle(0, 140, 320, 60, "#5fa04e")
t:cercle(260, 45, 26, "#ffd23f")
t:ellipse(90, 150, 120, 40, "#4c8c3f")
t:polygone({{150, 150}, {150, 110}, {185, 85}, {220, 110}, {220, 150}}, "#d9c39a")
t:polygone({{144, 112}, {185, 80}, {226, 112}}, "#a23b2a")
t:rectangle(176, 126, 16, 24, "#6b4226")
t:ligne(0, 170, 320, 170, 2, "#ffffff")
pour x = 10 a 310 pas 20
 t:ligne(x, 162, x, 178, 3, "#ffffff")
finpour
t:polyligne({20, 40, 30, 34, 40, 40}, 2, "#333333")
t:polyligne({50, 30, 58, 25, 66, 30}, 2, "#333333")
paysage = t:terminer()
paysage:enregistrerbmp(dossier .. "/paysage.bmp")
? "paysage.bmp :", paysage.largeur, "x", paysage.hauteur

&& 3. Relecture : le soleil est bien jaune dans le fichier écrit.
relu = dessin.lire(dossier .. "/paysage.bmp")
p = relu:pixel(260, 45)
? "pixel du soleil :", p.r, p.g, p.b
c = dessin.couleur("#ffd23f")
? "attendu :", c.r, c.g, c.b
