&& img:pixel(x, y) at the edges of the image and with arguments of every
&& kind: nil outside (negative or past a side), whole floats taken as
&& integers, the messages for a missing or wrong position and for a
&& receiver that is no image.
fonction lire(img, x, y)
 local p = img:pixel(x, y)
 si p = nul
  retourner "nul"
 finsi
 retourner chaine(p.r) + "," + chaine(p.g) + "," + chaine(p.b)
finfonction

fonction essai()
 local img = dessin.image(3, 2, "#102030")
 img:fixerpixel(2, 1, {200, 100, 50})
 local cas = {{0, 0}, {2, 1}, {-1, 0}, {0, -1}, {3, 0}, {0, 2}, {2.0, 1.0}, {-9223372036854775807, 0}, {0, 9223372036854775807}}
 pour i = 1 a #cas
  ? cas[i][1], cas[i][2], lire(img, cas[i][1], cas[i][2])
 finpour
 local toile = dessin.toile(2, 2)
 local f = img.pixel
 local essais = {{img, 0.5, 0}, {img, 0, "1"}, {img, 0}, {img}, {toile, 0, 0}, {0, 0, 0}, {nul, 0, 0}}
 pour i = 1 a #essais
  local a = essais[i]
  essayer
   ? f(a[1], a[2], a[3]).g
  capturer e
   ? e
  finessayer
 finpour
 essayer
  ? img.pixel(0, 0)
 capturer e
  ? e
 finessayer
finfonction

essai()
