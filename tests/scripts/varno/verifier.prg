&& varno.verifier on texts given here: problems with their positions, each
&& option, bad arguments, and the checked text never runs.
procedure montrer(problemes)
  pour chaque p dans problemes
    ? p.ligne, p.colonne, p.longueur, p.genre, p.message
  finpour
  ? "--", #problemes
finprocedure

procedure temoin()
  retourner "temoin du programme"
finprocedure

texte = "procedure p(a)\n  x = 1\n  x = 2\n  locale y\n  y = inconnue(a)\n  é = calcul(1) + calcul(2)\nfinprocedure\nfaire calcul\n"
montrer(varno.verifier(texte))
montrer(varno.verifier(texte, {globales = faux}))
montrer(varno.verifier(texte, {appelsinconnus = faux}))
montrer(varno.verifier(texte, "pas une table"))
&& Characters, not bytes: "é" is two bytes before the call on its line.
montrer(varno.verifier("ééé = calcul(1)\r\nz = 1"))
&& A syntax error: the message alone, the trimmed line, and no call check.
montrer(varno.verifier("x = 1\n\n\n\n    ? ) \nfoo(1)\n", {nom = "essai.prg"}))
montrer(varno.verifier("si vrai\n  x = 1"))
&& A procedure named with a statement keyword: refused at its definition.
montrer(varno.verifier("? 1\nprocedure rafraichir()\n  ? 2\nfinprocedure\nrafraichir()\n"))
montrer(varno.verifier(""))
montrer(varno.verifier(12))
&& The checked text redefines temoin: ours still runs.
montrer(varno.verifier("procedure temoin()\n  retourner \"piege\"\nfinprocedure\ntemoin()\n"))
? temoin()
essayer
  varno.verifier()
capturer e
  ? e
finessayer
essayer
  varno.structure(nul)
capturer e
  ? e
finessayer
