&& A child shares its caller's process: while it runs, the folder and the
&& environment it changes are its caller's too, and once it has ended (here
&& in an error) they are as they were, a variable it made removed again.
base = systeme.nomtemporaire()
systeme.supprimer(base)
fichier.creerdossier(base .. "/enfant")
fichier.changer(base)
systeme.fixerenv("VARNO_ESSAI_GARDEE", "avant")
fichier.ecrire(base .. "/enfant/principal.prg", [[
fichier.changer("/")
systeme.fixerenv("VARNO_ESSAI_GARDEE", "enfant")
systeme.fixerenv("VARNO_ESSAI_NOUVELLE", "enfant")
? fichier.courant(), systeme.env("VARNO_ESSAI_GARDEE"), systeme.env("VARNO_ESSAI_NOUVELLE")
erreur "fin en erreur"
]])

procedure fin(r)
  && The end handler already sees the caller's folder.
  ? "[fin]", r.ok, fichier.courant() == base
finprocedure

x = varno.executer(base .. "/enfant/principal.prg", {surfin = @fin})
? x:attendre()
? gauche(x:lire(), 15)
? fichier.courant() == base, systeme.env("VARNO_ESSAI_GARDEE"), systeme.env("VARNO_ESSAI_NOUVELLE") == nul
&& A relative path lands in the caller's folder, not in the child's "/".
fichier.ecrire("relatif.txt", "ici")
? fichier.existe(base .. "/relatif.txt")
fichier.changer("/")
systeme.executer("rm -rf '" .. base .. "'")
