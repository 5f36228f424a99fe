&& A child that prints without end must not take its caller's memory:
&& without "sursortie" and without lire, only the end of its output is
&& kept, and lire says how much went before it; with a handler slower
&& than the child, the child waits for it instead of piling its text up.
base = systeme.nomtemporaire()
systeme.supprimer(base)

&& Each child in a folder of its own (a child's folder is its project).
fonction programme(nom, lignes)
  fichier.creerdossier(base .. "/" .. nom)
  chemin = base .. "/" .. nom .. "/principal.prg"
  fichier.ecrire(chemin, "ligne = repliquer(\"x\", 999)\npour i = 1 a " .. texte(lignes) .. "\n  ? ligne\nsuivant\n? \"fin\"\n")
  retourner chemin
finfonction

&& The resident memory of this process, in Mio, from the kernel's count.
fonction memoire()
  pour chaque l dans decouper(fichier.lire("/proc/self/status"), "\n")
    si commencepar(l, "VmRSS:")
      retourner valeur(rogner(souschaine(l, 7, longueur(l) - 9))) / 1024
    finsi
  suivant
  retourner -1
finfonction

&& 300 Mo of output, nobody reading.
x = varno.executer(programme("bavard", 300000))
? x:attendre()
mo = memoire()
? "mémoire bornée : " .. texte(mo > 0 et mo < 200)
t = x:lire()
? decouper(t, "\n")[1]
? "fin gardée : " .. texte(finitpar(t, "x\nfin\n"))
? "taille gardée : " .. texte(longueur(t) <= 1048576 + 100)
? "relu vide : " .. texte(x:lire() == "")

&& A handler that takes its time: each call gets a bounded piece.
etat = {plusgrand = 0, total = 0}
procedure sortie(morceau)
  etat.total = etat.total + longueur(morceau)
  si longueur(morceau) > etat.plusgrand
    etat.plusgrand = longueur(morceau)
  finsi
  tache.attendre(0.2)
finprocedure
y = varno.executer(programme("lent", 40000), {sursortie = @sortie})
? y:attendre()
? "reçu : " .. texte(etat.total)
? "morceaux bornés : " .. texte(etat.plusgrand <= 4 * 1048576 + 1000)
systeme.executer("rm -rf '" .. base .. "'")
