&& JSON text forms, the null sentinel, decoding with and without exact
&& keys, a file written indented by default and read back, and the errors.
? json.encoder({1, 2, 3}), json.encoder({}), json.encoder({nom = "a\"b"}), json.encoder({1, 2, x = vrai})
? json.encoder(2.0), json.encoder(2.5), json.encoder(nul), json.encoder(json.nul), json.encoder({1, json.nul, 3})
? "" .. json.nul, json.nul = json.nul, type(json.nul)
? json.encoder({a = {}, b = {1, "é"}}, vrai)
d = json.decoder('[1, null, 3]')
? #d, d[1], d[2]
d = json.decoder(' {"nom": 1, "Nom": 2, "vide": null} ')
? d.nom, d["Nom"], d["VIDE"] = nul
d = json.decoder('{"nom": 1, "Nom": 2}', vrai)
? d["nom"], d["Nom"], d["NOM"]
chemin = systeme.nomtemporaire()
? json.ecrire(chemin, {notes = {12, 15.5}, ok = faux})
es.ecrire(fichier.lire(chemin), "<\n")
d = json.lire(chemin)
? d.notes[2], d.ok
? json.ecrire(chemin, {"x"}, faux), fichier.lire(chemin)
fichier.ecrire(chemin, "[1,\n 2,,]")
essayer
  x = json.lire(chemin)
capturer e
  ? remplacertexte(e, chemin, "FICHIER")
finessayer
systeme.supprimer(chemin)
essayer
  x = json.decoder("[1,")
capturer e
  ? e
finessayer
essayer
  t = {}
  t.moi = t
  x = json.encoder(t)
capturer e
  ? e
finessayer
essayer
  x = json.encoder({es.sortie})
capturer e
  ? e
finessayer
x = json.decoder("{\"a\": }")
