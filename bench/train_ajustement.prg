&& y = 2x + 1 fitted on 32 points by a linear layer, the mean squared error
&& and SGD (lr 0.1), 2,000 steps, timed from the script itself; the peer is
&& bench/train_ajustement_peer.py. Prints "ajustement_us X", the time per
&& step, and the fitted w and b.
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
t0 = systeme.horloge()
pour pas = 1 jusqua 2000
  perte = tenseur.mse(tenseur.lineaire(x, w, b), y)
  o:zerograd()
  perte:retropropager()
  o:etape()
suivant
t1 = systeme.horloge()
? "ajustement_us", (t1 - t0) * 1e6 / 2000
? "ajuste", w:valeur(), b:valeur()
