&& llama.cpp's greedy answer against x:generer: a small model overfitted
&& on one sentence (no near-ties), saved as a GGUF file, then 32 greedy
&& tokens from a prompt. The expected text and ids are llama.cpp's
&& (tests/llm/pkg/llama_fixtures.sh runs this program with a path to keep
&& the model there).
args = systeme.args
&& One worker thread: a tiny model gains nothing from more, and the
&& results are the same bits at any count.
llm.fils(1)
tok = entrainement.tokeniseuroctets({"<|im_start|>", "<|im_end|>"})
textes = {}
pour i = 1 jusqua 24
  textes[i] = "Le petit chat gris dort sur le tapis rouge du salon, puis il mange. "
suivant
mt = entrainement.nouveau(tok, {dimension=64, couches=2, tetes=4, contexte=64, graine=42})
d = entrainement.textes(tok, textes, {graine=3})
mt:entrainer(d, {etapes=150, lot=4, sequence=32, evaluation=0, journal=0})
si #args >= 1
  chemin = args[1]
sinon
  chemin = systeme.nomtemporaire() .. ".gguf"
finsi
mt:enregistrer(chemin, "f32")
m = llm.charger(chemin, {fils=1})
ids = m.tokeniseur:encoder("Le petit", vrai, faux)
x = m:contexte(64)
r = x:generer(ids, {maxtokens=32, echantillonnage=llm.glouton()})
? r.tokensgeneres, r.arret
? r.brut
? joindre(ids, " ")
m:fermer()
si #args == 0
  fichier.supprimer(chemin)
finsi
