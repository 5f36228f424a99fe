&& varno.outil: a bare file name beside the executable or in its parent
&& folder; anything that names a path finds nothing.
moi = varno.outil("prog")
? moi <> nul
dossier = fichier.dossier(moi)
parent = fichier.dossier(dossier)
nom = "varno_outil_" .. fichier.nom(dossier)
fichier.ecrire(parent .. "/" .. nom, "x")
? varno.outil(nom) == parent .. "/" .. nom
fichier.supprimer(parent .. "/" .. nom)
? varno.outil(nom)
? varno.outil("absent_de_partout")
? varno.outil("../" .. fichier.nom(dossier) .. "/prog"), varno.outil("./prog"), varno.outil(moi)
? varno.outil("."), varno.outil(".."), varno.outil("")
essayer
  varno.outil()
capturer e
  ? e
finessayer
