&& Fits y = 2x + 1 on 32 points with a linear layer, the mean squared
&& error and SGD, then checks the optimiser's state and the schedule.
xs = {}
ys = {}
pour i = 0 jusqua 31
  x = i / 16 - 1
  xs[#xs + 1] = x
  ys[#ys + 1] = 2 * x + 1
suivant
x = tenseur.depuis(xs, {32, 1})
y = tenseur.depuis(ys, {32, 1})
w = tenseur.parametre({1, 1}, 0.1, "w")
b = tenseur.zeros({1}, vrai, "b")
o = tenseur.sgd({w, b}, {lr=0.1})
premiere = nul
pour pas = 1 jusqua 2000
  perte = tenseur.mse(tenseur.lineaire(x, w, b), y)
  si premiere == nul
    premiere = perte:valeur()
  finsi
  o:zerograd()
  perte:retropropager()
  o:etape()
suivant
? w.nom, b.nom, o.type, o.pas
? abs(w:valeur() - 2) < 1e-3, abs(b:valeur() - 1) < 1e-3
? premiere > 1, perte:valeur() < 1e-6
? tenseur.normegradient({w, b}) < 1e-3
&& The schedule: warm-up, peak, cosine down to the floor.
? tenseur.lrcosinus(0, 10, 100, 1), tenseur.lrcosinus(10, 10, 100, 1), tenseur.lrcosinus(100, 10, 100, 1, 0.1)
&& adamw: a single tensor gives no parameters; an option that is no
&& number takes its default.
a = tenseur.adamw(w, {lr="vite"})
? a.type, a.lr
