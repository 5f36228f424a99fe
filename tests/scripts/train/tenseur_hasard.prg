&& The package generator: its first uniform draw in a fresh interpreter,
&& reseeding, the seed 0 standing for 2147483647, the ranges of hasard and
&& the normal draw given by any text.
? tenseur.hasard()
tenseur.graine(7)
? tenseur.hasard()
&& Equal seeds give equal later draws, whoever draws.
procedure suite()
  local a = tenseur.aleatoire({3}):donnees()
  local p = tenseur.parametre({2}):donnees()
  local d = tenseur.decrochage(tenseur.plein({8}, 1), 0.5):donnees()
  retourner joindre(a, " ") .. " | " .. joindre(p, " ") .. " | " .. joindre(d, " ") .. " | " .. tenseur.hasard()
finprocedure
tenseur.graine(7)
s1 = suite()
tenseur.graine(7)
? s1 == suite()
tenseur.graine(0)
z = tenseur.hasard()
tenseur.graine(2147483647)
? z == tenseur.hasard()
ok = vrai
pour i = 1 jusqua 200
  x = tenseur.hasard()
  y = tenseur.hasard(10)
  n = tenseur.hasard(-2)
  si x < 0 ou x >= 1 ou y < 0 ou y >= 10 ou n > 0 ou n <= -2
    ok = faux
  finsi
suivant
? ok
&& Normal draws: "gauss" or any other text; their spread is far beyond
&& what a uniform draw could give.
tenseur.graine(3)
grand = faux
pour i = 1 jusqua 200
  g = tenseur.hasard(sisinon(i % 2 == 0, "gauss", "autre"))
  si g < 0 ou g > 1
    grand = vrai
  finsi
suivant
? grand
