&& The training road of a script, saved as "mini.gguf" in q8_0, then read
&& back by the llm package: the prompt's ids and the greedy continuation
&& that tests/train/mini_llama.sh compares with llama.cpp's.
parametres chemin
textes = {}
pour i = 1 jusqua 40
  textes[#textes + 1] = "Le chat dort sur le tapis. Le chien court dans le jardin numéro " .. i .. "."
suivant
tok = entrainement.tokeniseur(textes, {taille=300})
m = entrainement.nouveau(tok, {dimension=64, couches=2, contexte=64})
d = entrainement.textes(tok, textes)
m:entrainer(d, {etapes=100, lot=4, sequence=32, journal=0, evaluation=0})
m:enregistrer(chemin, "q8_0")
invite = tok:encoder("Le chat dort")
lm = llm.charger(chemin)
x = lm:contexte(64)
l = x:evaluer(invite)
suite = {}
pour i = 1 jusqua 12
  suite[#suite + 1] = l:argmax()
  l = x:evaluer({suite[#suite]})
suivant
? "invite", joindre(invite, " ")
? "glouton", joindre(suite, " ")
? "texte", lm.tokeniseur:decoder(suite)
lm:fermer()
