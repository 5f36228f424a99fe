&& A handler's error goes to the caller's log and delivery goes on;
&& attendre inside one of the run's own handlers is refused; a caller that
&& ends first stops its child, and no handler runs after that.
base = systeme.nomtemporaire()
systeme.supprimer(base)
fichier.creerdossier(base .. "/enfant")
enfant = base .. "/enfant/principal.prg"
fichier.ecrire(enfant, "? saisir(\"a ? \")\n? saisir(\"b ? \")\n")
etat = {}

procedure demande(invite)
  ? "[demande] " .. invite
  etat.x:envoyer(invite)
  si invite == "a ? "
    erreur "panne du gestionnaire"
  finsi
  etat.x:attendre()
finprocedure

procedure fin(r)
  ? "[fin] " .. texte(r.ok) .. " " .. r.message
finprocedure

etat.x = varno.executer(enfant, {surdemande = @demande, surfin = @fin})
? etat.x:attendre()
? remplacertexte(etat.x:lire(), "\n", "|")

fichier.creerdossier(base .. "/sansfin")
fichier.ecrire(base .. "/sansfin/principal.prg", "tantque vrai\n  ?? \".\"\nfintantque\n")
dernier = varno.executer(base .. "/sansfin/principal.prg", {surfin = @fin})
&& Once it writes, the child has read its file and runs.
tantque dernier:lire() == ""
fintantque
systeme.executer("rm -rf '" .. base .. "'")
? "fin du parent"
