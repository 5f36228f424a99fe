&& While a child runs, its caller may change the folder and the environment
&& too: when the child ends, only what still holds the child's own value is
&& put back, and the caller's later changes stay.
base = systeme.nomtemporaire()
systeme.supprimer(base)
fichier.creerdossier(base .. "/enfant")
fichier.creerdossier(base .. "/appelant")
fichier.changer(base)
systeme.fixerenv("VARNO_ESSAI_REPRISE", "avant")
systeme.fixerenv("VARNO_ESSAI_ENFANT", "avant")
fichier.ecrire(base .. "/enfant/principal.prg", [[
fichier.changer(systeme.env("VARNO_ESSAI_BASE") .. "/enfant")
systeme.fixerenv("VARNO_ESSAI_REPRISE", "enfant")
systeme.fixerenv("VARNO_ESSAI_ENFANT", "enfant")
systeme.fixerenv("VARNO_ESSAI_NOUVELLE", "enfant")
systeme.fixerenv("VARNO_ESSAI_NOUVELLE_REPRISE", "enfant")
&& The caller answers once it has made its own changes.
? saisir("changements faits ? ")
]])
systeme.fixerenv("VARNO_ESSAI_BASE", base)

procedure demande(invite)
  ? "[demande]", invite, fichier.courant() == base .. "/enfant"
  fichier.changer(base .. "/appelant")
  systeme.fixerenv("VARNO_ESSAI_REPRISE", "appelant")
  systeme.fixerenv("VARNO_ESSAI_NOUVELLE_REPRISE", "appelant")
  etat.x:envoyer("oui")
finprocedure

etat = {}
etat.x = varno.executer(base .. "/enfant/principal.prg", {surdemande = @demande})
? etat.x:attendre()
&& The caller's folder and values stay; the child's own are undone.
? fichier.courant() == base .. "/appelant"
? systeme.env("VARNO_ESSAI_REPRISE"), systeme.env("VARNO_ESSAI_NOUVELLE_REPRISE")
? systeme.env("VARNO_ESSAI_ENFANT"), systeme.env("VARNO_ESSAI_NOUVELLE") == nul

&& A child that changes the folder after the caller did is undone as before.
fichier.ecrire(base .. "/enfant/principal.prg", "fichier.changer(\"/\")\n")
x = varno.executer(base .. "/enfant/principal.prg")
? x:attendre(), fichier.courant() == base .. "/appelant"
fichier.changer("/")
systeme.executer("rm -rf '" .. base .. "'")
