&& A file name must be a text (or a number, read as its digits): a table,
&& a boolean, nul or a procedure is refused before anything is written,
&& instead of naming a file "table: 0x..." or "vrai" in the current folder.
procedure rien(x)
finprocedure

&& The built-ins are no values: a procedure stands for this one.
procedure ouvrir_base(chemin)
 ouvrirbase(chemin)
finprocedure

dossier = systeme.nomtemporaire()
systeme.supprimer(dossier)
fichier.creerdossier(dossier)
fichier.changer(dossier)
fichier.ecrire("source.txt", "s")

img = dessin.image(2, 2)
son = audio.nouveau()
param = tenseur.parametre({2})
optim = tenseur.sgd({param})

&& {name, function, position of the file name, the other arguments}
cas = {
 {"fichier.ecrire", fichier.ecrire, 1, {"x"}},
 {"fichier.ecrireoctets", fichier.ecrireoctets, 1, {"x"}},
 {"fichier.ajouter", fichier.ajouter, 1, {"x"}},
 {"fichier.ecrirelignes", fichier.ecrirelignes, 1, {{"x"}}},
 {"fichier.creerdossier", fichier.creerdossier, 1, {}},
 {"fichier.copier", fichier.copier, 2, {"source.txt"}},
 {"fichier.deplacer", fichier.deplacer, 2, {"source.txt"}},
 {"fichier.existe", fichier.existe, 1, {}},
 {"fichier.joindre", fichier.joindre, 2, {"a"}},
 {"fichier.liste", fichier.liste, 1, {}},
 {"json.ecrire", json.ecrire, 1, {{1}}},
 {"csv.ecrire", csv.ecrire, 1, {{{"a"}}}},
 {"es.ouvrir", es.ouvrir, 1, {"e"}},
 {"systeme.renommer", systeme.renommer, 2, {"source.txt"}},
 {"sqlite.ouvrir", sqlite.ouvrir, 1, {}},
 {"ouvrirbase", @ouvrir_base, 1, {}},
 {"img:enregistrer", img.enregistrer, 2, {img}},
 {"img:enregistrerbmp", img.enregistrerbmp, 2, {img}},
 {"img:enregistrerppm", img.enregistrerppm, 2, {img}},
 {"son:enregistrer", son.enregistrer, 2, {son}},
 {"o:enregistrer", optim.enregistrer, 2, {optim}},
 {"gguf.quantifiermodele", gguf.quantifiermodele, 2, {"source.txt"}},
 {"rapport.debut", rapport.debut, 1, {}},
 {"http.telecharger", http.telecharger, 2, {"http://127.0.0.1:9/"}}
}

&& The bad value of each kind; nul cannot stand in a list.
fonction mauvaise(k)
 si k = 1
  retourner {1, 2}
 sinonsi k = 2
  retourner vrai
 sinonsi k = 3
  retourner nul
 finsi
 retourner @rien
finfonction

&& Argument j of case c when the file name is v.
fonction argument(c, j, v)
 si j = c[3]
  retourner v
 sinonsi j < c[3]
  retourner c[4][j]
 finsi
 retourner c[4][j - 1]
finfonction

pour chaque i, c dans cas
 recus = ""
 pour k = 1 a 4
  v = mauvaise(k)
  essayer
   appeler(c[2], argument(c, 1, v), argument(c, 2, v), argument(c, 3, v))
   recus = recus .. " ACCEPTÉ"
  capturer e
   si k = 1
    ? c[1], e
   sinon
    recus = recus .. " " .. souschaine(e, position("(", e))
   finsi
  finessayer
 suivant
 ? "  ", recus
suivant

&& A number stays a name, as its digits.
? fichier.ecrire(2024, "n"), fichier.lire("2024")
? joindre(trier(fichier.liste(".")), " ")
