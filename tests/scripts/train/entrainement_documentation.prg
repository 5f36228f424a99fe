&& The package's documentation: its ten functions, then the methods of the
&& model and dataset objects, in order, and the package's record.
d = varno.documentation("entrainement")
? #d
pour i = 1 jusqua #d
  ? i, d[i].nom, d[i].proprietaire, d[i].methode, d[i].signature, "|", d[i].description
suivant
pour chaque x dans varno.paquets()
  si x.nom == "entrainement"
    ? x.nom, x.global, x.description
  finsi
finpour
? entrainement.configuration <> nul, entrainement.entrainer == nul, entrainement.separer == nul
