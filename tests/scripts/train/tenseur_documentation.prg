&& The package's documentation: its 31 functions, then the methods of the
&& tensor and optimiser objects, in order, and the package's record.
d = varno.documentation("tenseur")
? #d
pour i = 1 jusqua #d
  ? i, d[i].nom, d[i].proprietaire, d[i].methode, d[i].signature, "|", d[i].description
suivant
pour chaque x dans varno.paquets()
  si x.nom == "tenseur"
    ? x.nom, x.global, x.description
  finsi
finpour
&& Only the functions are in the library table.
? tenseur.depuis <> nul, tenseur.retropropager == nul, tenseur.etape == nul
