&& A captured command reads an empty input: the program's own input stays
&& for the program.
r = systeme.capturer("cat; echo fin")
? "[" .. r.sortie .. "]", r.code
? es.lire()
