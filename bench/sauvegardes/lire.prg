&& The next read of the target through the runtime, which puts back what a
&& killed save left aside; its length goes to the standard output.
d = fichier.lire(systeme.args[1])
es.ecrire(longueur(d))
