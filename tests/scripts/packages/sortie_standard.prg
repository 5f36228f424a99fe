&& Standard output is a file here (the test keeps it): what the program
&& writes to /dev/stdout or /dev/fd/1 lands where printing would, in order,
&& and nothing printed before or after is lost.
? "un"
fichier.ecrire("/dev/stdout", "deux\n")
? "trois"
fichier.ajouter("/dev/fd/1", "quatre\n")
? "cinq"
f = es.ouvrir("/dev/stdout", "e")
f:ecrire("six\n")
f:fermer()
? "sept"
f = es.ouvrir("/proc/self/fd/1", "a")
f:ecrire("huit\n")
f:fermer()
? "neuf"
