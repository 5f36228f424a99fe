&& The drawing surface: shapes, chaining, the finished state, point lists.
t = dessin.toile(20, 10, "black", 1)
? t.largeur, t.hauteur
t:rectangle(0, 0, 2, 2, "white"):cercle(15, 5, 3, {255, 0, 0})
img = t:terminer()
? img.largeur, img.hauteur
p = img:pixel(1, 1)
? p.r, p.g, p.b
p = img:pixel(2, 2)
? p.r, p.g, p.b
p = img:pixel(15, 5)
? p.r, p.g, p.b
? img:pixel(-1, 0) = nul, img:pixel(20, 0) = nul
? t.largeur
essayer
  t:rectangle(0, 0, 1, 1)
capturer e
  ? e
finessayer
essayer
  t:terminer()
capturer e
  ? e
finessayer
&& The same triangle from three forms of point lists.
pour i = 1 a 3
  u = dessin.toile(60, 50, "white", 1)
  si i = 1
    u:polygone({10, 10, 50, 10, 30, 40}, "black")
  sinonsi i = 2
    u:polygone({{10, 10}, {50, 10}, {30, 40}}, "black")
  sinon
    u:polygone({{x = 10, y = 10}, {x = 50, y = 10}, {x = 30, y = 40}}, "black")
  finsi
  m = u:terminer()
  ? m:pixel(30, 20).r, m:pixel(30, 45).r
finpour
u = dessin.toile(10, 10)
? u:polygone({10, 10, 50, 10}, 42) = u
? u:polyligne({1, 1}, "x", 42) = u
essayer
  u:polygone({10, 10, 50})
capturer e
  ? e
finessayer
essayer
  u:polygone({{10, 10}, 5})
capturer e
  ? e
finessayer
essayer
  u.rectangle(0, 0, 1, 1)
capturer e
  ? e
finessayer
