&& Script-defined operations, the no-graph bracket, gradientrequis and the
&& finite-difference check.
appels = 0
nbargs = 0
&& Backward step of y = 3a: the parent receives 3 times the output's gradient.
procedure triple(resultat, parents, trop)
  appels = appels + 1
  nbargs = sisinon(trop == nul, 0, 1) + sisinon(parents == nul, 0, 1) + sisinon(resultat == nul, 0, 1)
  local g = resultat:gradient()
  local d = {}
  pour i = 1 jusqua #g
    d[i] = 3 * g[i]
  suivant
  parents[1]:ajoutergradient(d)
finprocedure
fonction tripler(a, r)
  local v = a:donnees()
  pour i = 1 jusqua #v
    v[i] = 3 * v[i]
  suivant
  retourner tenseur.operation({a}, v, a:forme(), r)
finfonction

a = tenseur.parametre({2, 2})
y = tripler(a, @triple)
? y:forme()[1], y:forme()[2], y.gradientrequis
tenseur.somme(y * 2):retropropager()
? appels, nbargs, joindre(a:gradient(), " ")

&& Without retro the result is a constant, even over a parameter.
c = tripler(a, nul)
? c.gradientrequis, appels
&& With retro but no parent needing gradients, or inside sansgradient,
&& retro is never called.
k = tenseur.depuis({1, 2})
? tripler(k, @triple).gradientrequis
fonction dedans(x)
  retourner {tripler(x, @triple).gradientrequis, tenseur.gradientrequis(x)}
finfonction
r = tenseur.sansgradient(@dedans, a)
? r[1], r[2]
? appels
&& A retro that cannot be called fails only when a parent needs gradients.
? tripler(k, 42).gradientrequis
essayer
  tripler(a, 42)
capturer e
  ? e
finessayer
&& The default shape is the number of values.
? joindre(tenseur.operation({}, {1, 2, 3}):forme(), " ")

&& sansgradient: arguments passed on, every result back, the switch
&& restored after an error.
fonction deux(p, q)
  retourner p * 10 + q
finfonction
? tenseur.sansgradient(@deux, 3, 4)
&& A native procedure works as well, and brackets nest.
? tenseur.sansgradient(tenseur.sansgradient, @deux, 5, 6)
procedure echoue()
  ? "dedans", tenseur.gradientrequis(a)
  erreur("raté")
finprocedure
essayer
  tenseur.sansgradient(@echoue)
capturer e
  ? "erreur", e
finessayer
? tenseur.gradientrequis(a), tenseur.gradientrequis(), tenseur.gradientrequis(k, {k, a})

&& verifiergradient: the procedure is called 1 + 2 × 10 times, and a
&& correct loss agrees with finite differences.
t = tenseur.parametre({3, 4}, 1)
cible = tenseur.depuis({1, 0, 0, 1, 0, 1}, {3, 2})
wv = tenseur.parametre({2, 4}, 1)
n = 0
fonction perte()
  n = n + 1
  retourner tenseur.mse(tenseur.tanh(tenseur.lineaire(t, wv)), cible)
finfonction
ecart = tenseur.verifiergradient(@perte, t)
? n, ecart < 1e-2
&& The probed values come back.
avant = joindre(t:donnees(), " ")
tenseur.verifiergradient(@perte, t, 0.05, 3)
? avant == joindre(t:donnees(), " ")
