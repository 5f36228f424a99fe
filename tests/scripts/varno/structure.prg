&& varno.structure: the outline of a text, columns in bytes.
procedure montrer(entrees)
  pour chaque e dans entrees
    ? e.nom, e.genre, e.ligne, e.colonne
  finpour
  ? "--", #entrees
finprocedure

montrer(varno.structure("procedure p\nfinprocedure\n  fonction somme(a, b)\n  finfonction\nx = 1\nx = 2\nlocale a, b = f(c, d), e\nprocedure q()\n  globale g\n  y = 1\nfinprocedure\nPROCEDURE r()\n"))
&& Bytes, not characters: "é" takes two.
montrer(varno.structure("é = 1; ü = 2\n  é2 = 3"))
montrer(varno.structure("? 1\nsi vrai\nfinsi"))
montrer(varno.structure(""))
