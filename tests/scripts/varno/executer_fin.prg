&& varno.executer: each child runs from a folder of its own (a child takes
&& every .prg of its folder tree as its project); its output, its input
&& requests and its end reach the handlers in order, and every way a child
&& can end is an end message, never an error in the caller.
base = systeme.nomtemporaire()
systeme.supprimer(base)

fonction programme(nom, source)
  fichier.creerdossier(base .. "/" .. nom)
  fichier.ecrire(base .. "/" .. nom .. "/principal.prg", source)
  retourner base .. "/" .. nom .. "/principal.prg"
finfonction

fonction vu(texte)
  retourner remplacertexte(remplacertexte(texte, base .. "/", ""), "\n", "|")
finfonction

&& How the text is cut into calls depends on timing: it is shown whole
&& before each request and at the end.
procedure sortie(texte)
  etat.sortie = etat.sortie .. texte
finprocedure

procedure montrersortie()
  si etat.sortie <> ""
    ? "[sortie] " .. vu(etat.sortie)
    etat.sortie = ""
  finsi
finprocedure

procedure demande(invite)
  montrersortie()
  ? "[demande] " .. invite
  etat.x:envoyer("Ada")
finprocedure

procedure fin(r)
  montrersortie()
  ? "[fin] " .. texte(r.ok) .. " " .. vu(r.message) .. " <" .. vu(r.source) .. "> " .. texte(r.ligne)
finprocedure

etat = {sortie = ""}
gestion = {sursortie = @sortie, surdemande = @demande, surfin = @fin}

&& Output, a prompt answered by the handler, arguments and the end.
p = programme("saluer", [[
?? "un "
?? "deux"
?
nom = saisir("Nom ? ")
? "bonjour " .. nom
pour i = 1 a #systeme.args
  ? "arg " .. systeme.args[i]
finpour
? "reste " .. texte(saisir())
]])
etat.x = varno.executer(p, {sursortie = @sortie, surdemande = @demande, surfin = @fin, arguments = "a   b  c"})
? etat.x:attendre(), etat.x:actif()
etat.x = varno.executer(p, {sursortie = @sortie, surdemande = @demande, surfin = @fin, arguments = {1, "deux mots"}})
? etat.x:attendre()

&& Every end: exit code, syntax error, run-time error.
pour chaque source dans {"systeme.quitter(3)", "? 1\nsi\n", "procedure p()\n  erreur \"boum\"\nfinprocedure\np()\n"}
  etat.x = varno.executer(programme("fin" .. texte(longueur(source)), source), gestion)
  ? etat.x:attendre()
finpour

&& A file left open whose last bytes cannot be written at the end: its
&& closer says so on the child's output and the run is no success.
etat.x = varno.executer(programme("plein", "f = es.ouvrir(\"/dev/full\", \"e\")\nf:ecrire(\"x\")\n? \"fin\"\n"), gestion)
? etat.x:attendre()

&& attendre returns once the end handler has returned, even one that gives
&& the lock up while it works.
procedure finlente(r)
  systeme.attendre(0.2)
  ? "[fin lente] " .. texte(r.ok)
finprocedure
x = varno.executer(programme("lente", "? 1\n"), {surfin = @finlente})
? "attendu", x:attendre()

&& Without sursortie everything written gathers for lire, prompts and the
&& log's lines included; a second lire finds nothing new.
x = varno.executer(programme("lire", "?? \"a\"\n? saisir(\"invite> \")\nprocedure casse()\n  erreur \"tache en panne\"\nfinprocedure\ntache.lancer(@casse)\ntache.executer()\n"))
x:envoyer()
? x:attendre(), x:actif(), x:attentesaisie()
? vu(x:lire())
? "[" .. x:lire() .. "]"
? vu(x:chemin())

&& Bad input, raised in the caller before anything starts.
fichier.creerdossier(base .. "/dossier.prg")
pour chaque chemin dans {base .. "/absent.prg", base .. "/dossier.prg"}
  essayer
    varno.executer(chemin)
  capturer e
    ? vu(e)
  finessayer
finpour
essayer
  varno.executer(p, {surfin = "fin"})
capturer e
  ? vu(e)
finessayer
essayer
  x.actif()
capturer e
  ? e
finessayer
essayer
  x:pause()
capturer e
  ? e
finessayer
systeme.executer("rm -rf '" .. base .. "'")
