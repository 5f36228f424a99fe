&& Training options that are not usable numbers are refused before any
&& step, naming the option; an update that would overflow the weights
&& ends training and leaves the model as the step before it left it.
infini = 1e300 * 1e300
nan = infini - infini
tok = entrainement.tokeniseuroctets()
m = entrainement.nouveau(tok, {dimension=32, couches=1, tetes=2, contexte=32})
d = entrainement.textes(tok, "Le chat dort sur le tapis. Le chien court dans le jardin.")
base = {etapes=2, lot=2, sequence=8, journal=0, evaluation=0}
fonction avec(cle, valeur)
  local o = {}
  pour chaque k, v dans base
    o[k] = v
  finpour
  o[majuscule(cle)] = valeur
  retourner o
finfonction
&& The loss on the same windows each time: a dataset of its own, drawn
&& from the same seed.
fonction perte()
  retourner m:evaluer(entrainement.textes(tok, "Le chat dort sur le tapis. Le chien court dans le jardin.", {graine=5}), 2, 2, 8)
finfonction
avant = perte()
cas = {{"lr", nan}, {"lr", -0.001}, {"lr", infini}, {"lrmin", nan}, {"lrmin", -1},
  {"ecretage", nan}, {"echauffement", -1}, {"decroissance", nan}, {"validation", nan}}
pour chaque _, c dans cas
  essayer
    m:entrainer(d, avec(c[1], c[2]))
    ? c[1], c[2], "-> entraîné"
  capturer e
    ? c[1], c[2], "!", e
  finessayer
finpour
? "modèle inchangé", perte() == avant

&& Edges that stay accepted: a zero rate, no clipping (0 or less), no
&& warm-up, an accumulation of 0 or less (one micro-batch), a validation
&& that is not a dataset (ignored).
pour chaque _, c dans {{"lr", 0}, {"ecretage", 0}, {"ecretage", -1}, {"echauffement", 0}, {"accumulation", 0},
  {"accumulation", -2}, {"validation", 3}}
  essayer
    m:entrainer(d, avec(c[1], c[2]))
    ? c[1], c[2], "-> entraîné"
  capturer e
    ? c[1], c[2], "!", e
  finessayer
finpour

&& A finite rate too large for the weights' floats: the first update
&& would make them infinite.
avant = perte()
essayer
  m:entrainer(d, avec("lr", 1e300))
  ? "lr 1e300 -> entraîné"
capturer e
  ? "lr 1e300 !", e
finessayer
? "modèle inchangé", perte() == avant
