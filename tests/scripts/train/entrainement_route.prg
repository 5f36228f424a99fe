&& The training road: a BPE tokenizer, a small model, a text dataset,
&& 100 steps with a progress procedure, then a GGUF file that opens.
textes = {}
pour i = 1 jusqua 40
  textes[#textes + 1] = "Le chat dort sur le tapis. Le chien court dans le jardin numéro " .. i .. "."
suivant
tok = entrainement.tokeniseur(textes, {taille=300})
m = entrainement.nouveau(tok, {dimension=64, couches=2, contexte=64})
d = entrainement.textes(tok, textes)
journaux = {}
&& Its return value is never looked at: faux does not stop training.
fonction P(j)
  journaux[#journaux + 1] = j
  retourner faux
finfonction
o = m:entrainer(d, {etapes=100, lot=4, sequence=32, rappel=@P, evaluation=0})
etapes = {}
pour chaque _, j dans journaux
  etapes[#etapes + 1] = j.etape
suivant
? #journaux, joindre(etapes, " ")
? journaux[11].perte < journaux[1].perte, journaux[1].validation == nul
? journaux[1].lr > 0, journaux[1].norme > 0, journaux[1].vitesse > 0, journaux[1].duree >= 0
? o.type, o.pas
&& Resuming with the optimiser continues the step count.
journaux = {}
o = m:entrainer(d, {etapes=20, lot=2, sequence=16, rappel=@P, optimiseur=o, validation=3})
? #journaux, journaux[1].etape, journaux[2].etape, o.pas
dossier = systeme.nomtemporaire()
fichier.supprimer(dossier)
fichier.creerdossier(dossier)
chemin = dossier + "/mini.gguf"
? m:enregistrer(chemin, "q8_0") == chemin
g = gguf.ouvrir(chemin)
? g.architecture, g:texte("general.name")
g:fermer()
fichier.supprimer(chemin)
fichier.supprimer(dossier)
