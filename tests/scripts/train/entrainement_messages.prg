&& The refusals of the package and of its objects, one line each, and the
&& values that do not need training.
procedure essai(titre, f, a, b, c, d)
  essayer
    local r = f(a, b, c, d)
    ? titre, "->", sisinon(type(r) == "objet", "objet", r)
  capturer e
    ? titre, "!", e
  finessayer
finprocedure
fonction textesde(n)
  local r = {}
  pour i = 1 jusqua n
    r[i] = "abc abd abe " .. i
  suivant
  retourner r
finfonction
tok = entrainement.tokeniseuroctets()
? tok:id("<|im_end|>") != nul, entrainement.tokeniseuroctets({}):id("<|im_end|>") == nul
essai("tokeniseur 261", entrainement.tokeniseur, textesde(3), {taille=261})
essai("tokeniseur 262", entrainement.tokeniseur, textesde(3), {taille=262})
essai("tokeniseur vide", entrainement.tokeniseur, {}, {taille=10})
essai("tokeniseur nul", entrainement.tokeniseur, nul)
essai("tokeniseur sans speciaux 257", entrainement.tokeniseur, textesde(3), {taille=257, speciaux={}})
essai("nouveau 96/4", entrainement.nouveau, tok, {dimension=96, tetes=4, couches=1})
essai("nouveau 100/8", entrainement.nouveau, tok, {dimension=100, tetes=8})
essai("nouveau 20/4", entrainement.nouveau, tok, {dimension=20, tetes=4})
essai("nouveau kv 3", entrainement.nouveau, tok, {dimension=64, tetes=4, tetes_kv=3})
essai("nouveau tetes 0", entrainement.nouveau, tok, {dimension=64, tetes=0})
essai("nouveau sans tok", entrainement.nouveau, 3)
essai("charger plein", entrainement.charger, "/absent.gguf", {mode="plein"})
essai("charger absent", entrainement.charger, "/absent.gguf", {mode="Complet"})
essai("dialogues vide", entrainement.dialogues, tok, "chatml", {})
essai("dialogues gabarit", entrainement.dialogues, tok, "inconnu", {{question="q", reponse="r"}})
essai("gabarit", entrainement.gabarit, tok)
dq = entrainement.dialogues(tok, nul, {{question="Bonjour ?", reponse="Salut."}})
? dq.type, dq:taille(), dq:pluslong() > 0

&& The exact loss of a fixed model on fixed windows.
m = entrainement.nouveau(tok, {dimension=64, couches=2, tetes=4, tetes_kv=2})
d = entrainement.textes(tok, "Le chat dort sur le tapis.")
? abs(m:evaluer(d, 1, 2, 8) - 5.5080667) < 1e-4
? m.mode, d.type, d:pluslong(), m:nombreparametres() == m:nombreparametres(vrai)
? #m:parametres(), m:optimiseur().lr, m:optimiseur().type

procedure methode(titre, objet, nom, a, b, c, e)
  essayer
    local r = objet[nom](objet, a, b, c, e)
    ? titre, "->", sisinon(type(r) == "objet", "objet", r)
  capturer e
    ? titre, "!", e
  finessayer
finprocedure
methode("lot 0", m, "entrainer", d, {lot=0, sequence=512})
methode("sequence 512", m, "entrainer", d, {sequence=512})
methode("trop court", m, "entrainer", d, {sequence=27})
&& One token more is enough; without journal nothing is written.
methode("assez long", m, "entrainer", d, {sequence=26, etapes=1, journal=0, evaluation=0})
methode("rappel texte", m, "entrainer", d, {sequence=8, rappel="non"})
methode("pas des donnees", m, "entrainer", 3)
methode("evaluer trop long", m, "evaluer", d, 1, 1, 512)
methode("enregistrer type", m, "enregistrer", "/tmp/x.gguf", "q7")
methode("enregistrerlora", m, "enregistrerlora", "/tmp/x.gguf")
methode("sauvegarder optimiseur", m, "sauvegarder", 3, "/tmp/x")
methode("separer 0", d, "separer", 0)
methode("separer 1", d, "separer", 1)
methode("separer 1.5", d, "separer", 1.5)
essai("taille sur modele", d.taille, m)
essayer
  m.mode = "lora"
capturer e
  ? "affectation !", e
finessayer
parts = d:separer()
? parts[1]:taille() + parts[2]:taille() <= d:taille(), parts[1].type
&& Datasets from files: text, JSONL dialogues, and a missing file.
dossier = systeme.nomtemporaire()
fichier.supprimer(dossier)
fichier.creerdossier(dossier)
fichier.ecrireoctets(dossier + "/a.txt", "Bonjour le monde.")
fichier.ecrireoctets(dossier + "/d.jsonl", '{"messages": [{"role": "user", "content": "Salut"}, {"role": "assistant", "content": "Bonjour"}]}')
f = entrainement.fichiers(tok, {dossier + "/a.txt"}, 3)
? f.type, f:taille()
j = entrainement.jsonl(dossier + "/d.jsonl", tok)
? j.type, j:taille(), j:pluslong() > 0
&& A dialogue file holding blank lines only gives a dataset without a
&& dialogue: training refuses it after the size and context checks and
&& before looking at rappel.
fichier.ecrireoctets(dossier + "/vide.jsonl", "\n  \n")
vide = entrainement.jsonl(dossier + "/vide.jsonl", tok)
? vide.type, vide:taille(), vide:pluslong()
methode("aucun dialogue", m, "entrainer", vide, {sequence=8, rappel="non"})
methode("aucun dialogue lot 0", m, "entrainer", vide, {lot=0})
methode("aucun dialogue sequence 512", m, "entrainer", vide, {sequence=512})
essayer
  entrainement.fichiers(tok, {dossier + "/absent.txt"})
capturer e
  ? remplacertexte(e, dossier, "<dossier>")
finessayer
fichier.supprimer(dossier + "/a.txt")
fichier.supprimer(dossier + "/d.jsonl")
fichier.supprimer(dossier + "/vide.jsonl")
fichier.supprimer(dossier)
