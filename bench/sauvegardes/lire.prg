&& The next read of the target through the runtime, refused while a killed
&& save's mark is on it; its length goes to the standard output.
d = fichier.lire(systeme.args[1])
es.ecrire(longueur(d))
