&& The llm package's speed seen from a script: arguments MODEL THREADS.
&& Prints two lines: the tokens per second of c:demander with a streaming
&& procedure (greedy, 128 tokens, from the first piece on, median of 5),
&& then the milliseconds of one l:meilleurs(5) on the model's 32,000 logits.
args = systeme.args
m = llm.charger(args[1], {fils=entier(args[2])})
c = m:conversation({systeme="", contexte=256, maxtokens=128})
c.echantillonnage = {glouton=vrai}
premier = 0
n = 0
fonction f(p)
  n = n + 1
  si n == 1
    premier = systeme.horloge()
  finsi
  retourner vrai
finfonction
vitesses = {}
pour k = 1 jusqua 5
  n = 0
  c:reinitialiser()
  r = c:demander("bonjour", @f)
  fin = systeme.horloge()
  && From the first piece on, the loop evaluates every generated token,
  && the first one included: as many evaluations as the C++ loop times.
  vitesses[k] = r.tokensgeneres / (fin - premier)
suivant
trier(vitesses)
? vitesses[3]
x = m:contexte(64)
l = x:evaluer({1, 2, 3})
t0 = systeme.horloge()
pour k = 1 jusqua 2000
  l:meilleurs(5)
suivant
? (systeme.horloge() - t0) / 2000 * 1000
