&& varno.documentation, varno.paquets, varno.motscles: the index read by
&& programs.
tout = varno.documentation()
? #tout > 100
d = varno.documentation("varno")
? #d
pour i = 1 jusqua #d
  ? d[i].paquet, d[i].nom, d[i].proprietaire, d[i].methode, d[i].signature
suivant
? d[1].description
? #varno.documentation("VARNO") == #d, #varno.documentation("Es") == #varno.documentation("es")
? #varno.documentation("aucun"), #varno.documentation(nul) == #tout
p = varno.paquets()
pour chaque x dans p
  ? x.nom, x.global
finpour
? p[1].description
k = varno.motscles()
? #k, k[1], k[77], k[20]
