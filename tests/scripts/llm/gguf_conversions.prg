&& The gguf package's conversions: types and their cost, quantifier's
&& record and its refusals, quantifiermodele and fusionnerlora on files
&& written here, with their type names and failures.
fonction gs(t)
  retourner binaire.coder("<L", longueur(t)) .. t
finfonction
&& Bytes of a byte string (longueur counts characters).
fonction octets(t)
  retourner longueur(binaire.hex(t)) / 2
finfonction
&& A GGUF file of F32 tensors {nom, dims, valeurs} and one text key.
procedure ecriregguf(chemin, tenseurs)
  local tete = "GGUF" .. binaire.coder("<ILL", 3, #tenseurs, 1)
  tete = tete .. gs("general.architecture") .. binaire.coder("<I", 8) .. gs("llama")
  local donnees = {}
  local decalage = 0
  pour chaque _, t dans tenseurs
    tete = tete .. gs(t[1]) .. binaire.coder("<I", #t[2])
    pour chaque _, d dans t[2]
      tete = tete .. binaire.coder("<l", d)
    finpour
    tete = tete .. binaire.coder("<Il", 0, decalage)
    pour chaque _, v dans t[3]
      donnees[#donnees + 1] = binaire.coder("<f", v)
    finpour
    && Each tensor's data starts on a multiple of 32 bytes.
    tantque #donnees % 8 <> 0
      donnees[#donnees + 1] = binaire.coder("<f", 0)
    fintantque
    decalage = #donnees * 4
  finpour
  tantque octets(tete) % 32 <> 0
    tete = tete .. binaire.coder("x")
  fintantque
  fichier.ecrireoctets(chemin, tete .. joindre(donnees, ""))
finprocedure
fonction suite(n, f)
  local r = {}
  pour i = 0 a n - 1
    r[#r + 1] = f(i)
  finpour
  retourner r
finfonction
fonction rampe(i)
  retourner (i - 32) / 16
finfonction
fonction un(i)
  retourner 1
finfonction
fonction liste(l)
  local r = "{"
  pour chaque i, v dans l
    r = r .. sisinon(i > 1, ", ", "") .. v
  finpour
  retourner r .. "}"
finfonction
procedure essai(titre, f, a, b, c, d)
  essayer
    ? titre, f(a, b, c, d)
  capturer e
    ? titre, remplacertexte(e, dossier, "<dossier>")
  finessayer
finprocedure

? liste(gguf.types())
pour chaque _, t dans {"f32", "f16", "bf16", "q8_0", "q4_0", "q4_k", "q6_k", "q2_k", " Q3_K "}
  ? "bits", t, gguf.bitsparpoids(t)
finpour
essai("bits", gguf.bitsparpoids, "q7")

&& quantifier: the record in its order, the block multiple, the error.
r = gguf.quantifier("q4_0", suite(32, @rampe))
pour chaque k, v dans r
  ? k, sisinon(type(v) = "table", #v, v)
finpour
r = gguf.quantifier("f32", suite(32, @rampe))
? r.octets, r.erreur, liste(r.valeurs) = liste(suite(32, @rampe))
r = gguf.quantifier("q8_0", suite(32, @rampe))
? r.octets, r.erreur > 0, r.erreur < 0.01
? gguf.quantifier("f16", 0.1).octets, gguf.quantifier("q6_k", suite(256, @rampe)).octets
essai("33", gguf.quantifier, "q4_0", suite(33, @rampe))
essai("vide", gguf.quantifier, "q4_0", {})
essai("q4_k", gguf.quantifier, "Q4_K", suite(32, @rampe))
essai("q2_k", gguf.quantifier, "q2_k", suite(256, @rampe))
essai("type", gguf.quantifier, "q7", {1})

&& quantifiermodele: type names trimmed and folded, refusals before any file.
dossier = systeme.nomtemporaire()
fichier.supprimer(dossier)
fichier.creerdossier(dossier)
base = dossier + "/base.gguf"
ecriregguf(base, {{"token_embd.weight", {32, 2}, suite(64, @rampe)}, {"w", {32, 2}, suite(64, @rampe)},
                  {"norme", {4}, {1, 2, 3, 4}}})
sortie = dossier + "/q8.gguf"
? gguf.quantifiermodele(base, sortie, " Q8_0 ") = sortie
g = gguf.ouvrir(sortie)
pour chaque _, t dans g:tenseurs()
  ? t.nom, t.type, t.octets
finpour
? liste(g:tenseur("norme")), g:tenseur("w")[1], g:texte("general.architecture")
g:fermer()
? gguf.quantifiermodele(base, sortie, "q4_0", faux) = sortie
g = gguf.ouvrir(sortie)
? g:tenseurs()[1].type, g:tenseurs()[2].type
g:fermer()
essai("q7", gguf.quantifiermodele, base, dossier + "/q7.gguf", "q7")
? fichier.existe(dossier + "/q7.gguf")
essai("absent", gguf.quantifiermodele, dossier + "/absent.gguf", dossier + "/x.gguf")
? fichier.existe(dossier + "/x.gguf")
&& Rows of 32 values do not split into q2_k's blocks of 256: F16.
gguf.quantifiermodele(base, dossier + "/q2.gguf", "q2_k", faux)
g = gguf.ouvrir(dossier + "/q2.gguf")
? g:tenseurs()[1].type, g:tenseurs()[2].type, g:tenseurs()[3].type
g:fermer()

&& fusionnerlora: alpha 16 by default, rank 1: row 1 of w gains 16 × 0.5 × 1.
adaptateur = dossier + "/ad.gguf"
ecriregguf(adaptateur, {{"w.lora_a", {32, 1}, suite(32, @un)}, {"w.lora_b", {1, 2}, {0.5, 0}}})
fusion = dossier + "/fusion.gguf"
? gguf.fusionnerlora(base, adaptateur, fusion, "f32") = fusion
g = gguf.ouvrir(fusion)
w = g:tenseur("w")
? w[1], w[32], w[33], w[64], g:tenseurs()[2].type, g:tenseurs()[1].type
g:fermer()
? gguf.fusionnerlora(base, adaptateur, fusion) = fusion
g = gguf.ouvrir(fusion)
? g:tenseurs()[2].type, g:tenseurs()[3].type
g:fermer()
essai("type", gguf.fusionnerlora, base, adaptateur, fusion, "q9")
ecriregguf(adaptateur, {{"w.lora_a", {32}, suite(32, @un)}, {"w.lora_b", {1, 2}, {0.5, 0}}})
essai("1-D", gguf.fusionnerlora, base, adaptateur, dossier + "/f2.gguf")
ecriregguf(adaptateur, {{"token_embd.weight.lora_a", {32, 1}, suite(32, @un)},
                        {"token_embd.weight.lora_b", {1, 2}, {0.5, 0}}})
essai("embd", gguf.fusionnerlora, base, adaptateur, dossier + "/f2.gguf")
? fichier.existe(dossier + "/f2.gguf")
