&& One save through the runtime: mode ecrire (the whole new content read,
&& then fichier.ecrire over the target) or copier (fichier.copier from the
&& new content's file over the target).
mode = systeme.args[1]
source = systeme.args[2]
cible = systeme.args[3]
si mode == "ecrire"
  fichier.ecrire(cible, fichier.lire(source))
sinon
  fichier.copier(source, cible)
finsi
