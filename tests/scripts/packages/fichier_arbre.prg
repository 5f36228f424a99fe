&& Files and folders in a scratch folder made current: listings (plain and
&& recursive, links), lines, copies, moves, removals and their errors.
base = systeme.nomtemporaire()
systeme.supprimer(base)
fichier.creerdossier(base .. "/arbre/sous")
fichier.changer(base)
fichier.ecrire("arbre/b.txt", "un\r\ndeux\n")
fichier.ajouter("arbre/b.txt", "trois")
fichier.ecrirelignes("arbre/sous/d.txt", {7, "x"})
fichier.ecrire("arbre/.cache", "")
fichier.ecrire("A", "a")
systeme.executer("ln -s ../A arbre/lienf && ln -s sous arbre/lien")
? fichier.joindre("arbre", "..", "arbre")
pour chaque nom dans fichier.liste("arbre")
  ?? nom, ""
finpour
? ""
pour chaque nom dans fichier.liste("arbre", vrai)
  ?? nom, ""
finpour
? ""
l = fichier.lignes("arbre/b.txt")
? #l, l[1], l[2], l[3]
? fichier.lire("arbre/sous/d.txt") = "7\nx\n", fichier.taille("arbre/sous/d.txt")
? fichier.infos("arbre").genre, fichier.infos("arbre/lienf").genre, fichier.infos("rien")
? fichier.estdossier("arbre/lien"), fichier.estfichier("arbre/lien"), fichier.existe("arbre/lienf")
? fichier.copier("arbre", "copie/ici"), fichier.deplacer("copie/ici/b.txt", "copie/b2.txt")
pour chaque nom dans fichier.liste("copie", vrai)
  ?? nom, ""
finpour
? ""
? fichier.supprimer("copie/ici/lien/"), fichier.existe("copie/ici/sous/d.txt")
essayer
  fichier.copier("arbre", "arbre/sous/x")
capturer e
  ? e
finessayer
essayer
  fichier.supprimer("copie/rien")
capturer e
  ? e
finessayer
essayer
  x = fichier.liste("A")
capturer e
  ? e
finessayer
essayer
  fichier.creerdossier("A/b")
capturer e
  ? e
finessayer
? fichier.nom(fichier.courant()) = fichier.nom(base), fichier.dossier("arbre/sous/"), fichier.extension("a/b.tar.gz")
fichier.changer("/")
? fichier.supprimer(base), fichier.existe(base)
x = fichier.taille("/")
