&& The model's properties and methods, raw contexts (evaluer, completer,
&& generer, tronquer, reinitialiser), logits, samplers, and closing.
m = llm.charger(systeme.env("KBVARNO_TEST_LLM_MODELE"), {fils=1, verbeux=faux})

procedure essai(titre, f, o, a, b)
  essayer
    ? titre, appeler(f, o, a, b)
  capturer e
    ? titre, "erreur :", e
  finessayer
finprocedure

? m.nom, m.architecture, m.couches, m.dimension, m.tetes, m.tetes_kv, m.vocabulaire, m.contexte_max, m.gabarit
? m.parametres > 0, droite(m.chemin, 11), m.tokeniseur.taille, m.tokeniseur.gabarit, longueur(m:decrire()) > 0
? #m:vecteur("hello"), m:perplexite("hello hello") > 0
essai("lora", m.appliquerlora, m, "/nexiste/pas.lora.gguf")
? m:retirerlora() == nul

&& Context sizes: the default, 0 and beyond the model's length.
? m:contexte().taille, m:contexte(0).taille, m:contexte(100000).taille, m:contexte(100).taille
x = m:contexte(64)
l = x:evaluer({104, 101, 108})
? x.tokens, l.taille, x.memoire > 0, x.vitesse >= 0
? l:argmax() == l:meilleurs(1)[1].id, l:valeur(-1) == nul, l:valeur(261) == nul, l:valeur(0) == l:liste()[1]
? #l:meilleurs(), #l:meilleurs(0), #l:liste()
somme = 0
pour chaque _, t dans l:meilleurs(1000)
  somme = somme + t.proba
finpour
? abs(somme - 1) < 1e-6
l1 = x:evaluer(111)
? x.tokens, l1.taille
essai("vide", x.evaluer, x, {})
essai("rien", x.evaluer, x)
essai("-1", x.evaluer, x, {1, -1, 999})
essai("261", x.evaluer, x, 261)
essai("texte", x.evaluer, x, "abc")
essai("plein", x.evaluer, x, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61})
x:tronquer(100)
? x.tokens
x:tronquer(2)
? x.tokens
x:tronquer(-1)
? x.tokens
x:evaluer({1, 2})
x:reinitialiser()
? x.tokens

&& completer and generer, forced by a bias; generer wants ids.
g = {glouton=vrai, biais={[98]=100}}
r = x:completer("hello", {maxtokens=4, echantillonnage=g})
? r.texte, r.arret, r.tokensprompt, r.tokensgeneres, x.tokens
r = x:generer({104, 105}, {maxtokens=3, echantillonnage=g, arrets="bb"})
? r.texte, r.arret
essai("generer vide", x.generer, x, {})
essai("generer texte", x.generer, x, "abc")
morceaux = {}
fonction garde(p)
  morceaux[#morceaux + 1] = p
  retourner #morceaux < 3
finfonction
r = x:generer({104}, {maxtokens=9, echantillonnage=g, flux=@garde})
? r.texte, r.arret, #morceaux
&& Without settings the default sampling draws: only the count is known.
r = x:completer("hello", {maxtokens=2, echantillonnage={biais={[259]=100}}})
? "[" .. r.texte .. "]", r.arret

&& Samplers: same seed, same draws; tirer leaves its logits alone.
s1 = llm.echantillonneur({graine=5, temperature=1.5})
s2 = llm.echantillonneur({graine=5, temperature=1.5})
a = {}
b = {}
pour i = 1 jusqua 20
  a[i] = s1:tirer(l)
  b[i] = s2:tirer(l)
suivant
? joindre(a, ",") == joindre(b, ","), l.taille
? s1.parametres.graine, s1.parametres.temperature, s1.parametres.topk
s3 = llm.echantillonneur({glouton=vrai})
? s3:tirer(l) == l:argmax(), s3:accepter(5) == nul
essai("tirer", s1.tirer, s1, 3)
essai("accepter", s1.accepter, s1, "x")
essai("meilleurs point", l.meilleurs, 3)
? l.liste <> nul, l.inconnu == nul

&& Closing: vrai twice; the model's methods then refuse, its properties
&& still answer, and so do the objects made from it.
c = m:conversation("s")
? m:fermer(), m:fermer()
essai("decrire", m.decrire, m)
essai("contexte", m.contexte, m)
essai("evaluer", x.evaluer, x, {1})
essai("tronquer", x.tronquer, x, 1)
essai("demander", c.demander, c, "q")
essai("etat", c.etat, c)
? m.nom, x.taille, c.maxtokens
essai("charger", llm.charger, "/nexiste/pas.gguf")
