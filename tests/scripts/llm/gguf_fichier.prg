&& The gguf package on a file written here byte by byte: metadata of every
&& sort through each reader method, the tensor list, decoded tensors with
&& their max, closing, and the errors of a closed or missing object.
fonction gs(t)
  retourner binaire.coder("<L", longueur(t)) .. t
finfonction
&& Bytes of a byte string (longueur counts characters).
fonction octets(t)
  retourner longueur(binaire.hex(t)) / 2
finfonction
fonction kv(cle, sorte, charge)
  retourner gs(cle) .. binaire.coder("<I", sorte) .. charge
finfonction
fonction info(nom, dims, sorte, decalage)
  local r = gs(nom) .. binaire.coder("<I", #dims)
  pour chaque _, d dans dims
    r = r .. binaire.coder("<l", d)
  finpour
  retourner r .. binaire.coder("<Il", sorte, decalage)
finfonction
&& Calls g:<methode>(a, b), showing its result or its error.
procedure montre(titre, methode, a, b)
  essayer
    ? titre, g[methode](g, a, b)
  capturer e
    ? titre, "erreur :", e
  finessayer
finprocedure
fonction liste(l)
  local r = "{"
  pour chaque i, v dans l
    si type(v) = "table"
      v = liste(v)
    finsi
    r = r .. sisinon(i > 1, ", ", "") .. v
  finpour
  retourner r .. "}"
finfonction

kvs = {}
kvs[#kvs + 1] = kv("general.architecture", 8, gs("llama"))
kvs[#kvs + 1] = kv("entier", 5, binaire.coder("<i", -42))
kvs[#kvs + 1] = kv("flottant", 6, binaire.coder("<f", 2.9))
kvs[#kvs + 1] = kv("drapeau", 7, binaire.coder("<B", 1))
kvs[#kvs + 1] = kv("drapeau_faux", 7, binaire.coder("<B", 0))
kvs[#kvs + 1] = kv("grand", 10, binaire.coder("<l", -9223372036854775803))
kvs[#kvs + 1] = kv("double", 12, binaire.coder("<d", 0.5))
kvs[#kvs + 1] = kv("tokenizer.ggml.tokens", 9, binaire.coder("<IL", 8, 3) .. gs("un") .. gs("deux") .. gs("trois"))
kvs[#kvs + 1] = kv("imbrique", 9, binaire.coder("<IL", 9, 2) .. binaire.coder("<IL", 5, 2) ..
   binaire.coder("<ii", 1, 2) .. binaire.coder("<IL", 8, 1) .. gs("x"))
tete = "GGUF" .. binaire.coder("<ILL", 3, 2, #kvs)
pour chaque _, k dans kvs
  tete = tete .. k
finpour
tete = tete .. info("grand_vecteur", {4096}, 0, 0) .. info("w", {32, 2}, 0, 16384)
tantque octets(tete) % 32 <> 0
  tete = tete .. binaire.coder("x")
fintantque
morceaux = {}
pour i = 0 a 4095
  morceaux[#morceaux + 1] = binaire.coder("<f", i * 0.25)
finpour
pour i = 0 a 63
  morceaux[#morceaux + 1] = binaire.coder("<f", (i - 32) / 16)
finpour
chemin = systeme.nomtemporaire() .. ".gguf"
fichier.ecrireoctets(chemin, tete .. joindre(morceaux, ""))

g = gguf.ouvrir(chemin)
? g.version, g.alignement, g.architecture, g.chemin = chemin
? liste(g:cles())

&& valeur: every sort of value, arrays of arrays, a missing key.
pour chaque _, cle dans {"entier", "flottant", "drapeau", "grand", "double", "general.architecture", "absente"}
  montre("valeur " .. cle, "valeur", cle)
finpour
? liste(g:valeur("tokenizer.ggml.tokens")), liste(g:valeur("imbrique"))
? g:existe("entier"), g:existe("absente"), g:valeur("absente") = nul

&& texte, entier, reel: the value of their own sort, else the default.
cas = {{"texte", "general.architecture"}, {"texte", "entier"}, {"texte", "absente"},
       {"entier", "entier"}, {"entier", "flottant"}, {"entier", "drapeau"}, {"entier", "drapeau_faux"},
       {"entier", "general.architecture"}, {"reel", "flottant"}, {"reel", "entier"}, {"reel", "drapeau"},
       {"reel", "absente"}}
pour chaque _, c dans cas
  ? c[1], c[2], "[" .. g[c[1]](g, c[2]) .. "]"
finpour
? g:texte("entier", "defaut"), g:entier("absente", 7), g:reel("drapeau", 1.5)

&& tenseurs and tenseur with max.
pour chaque _, t dans g:tenseurs()
  ? t.nom, t.type, liste(t.dims), t.elements, t.octets
finpour
pour chaque _, m dans {0, -1, 4096, 5000, 5}
  v = g:tenseur("grand_vecteur", m)
  ? "max", m, #v, v[1], v[#v]
finpour
? liste(g:tenseur("w", 3))
montre("absent", "tenseur", "rien")
essayer
  g.cles()
capturer e
  ? "point", e
finessayer
? "decrire", longueur(g:decrire(1)) > 0

&& fermer twice, then only the properties answer.
? g:fermer(), g:fermer()
montre("cles", "cles")
montre("tenseur", "tenseur", "w")
montre("decrire", "decrire")
? g.version, g.alignement, g.architecture
essayer
  gguf.ouvrir(chemin .. ".absent")
capturer e
  ? "ouvrir", remplacertexte(e, chemin, "<chemin>")
finessayer
fichier.supprimer(chemin)
