&& varno.executer under the debugger: stepping (pas, passer, sortir,
&& continuer) driven from the "surpause" handler, both breakpoint forms,
&& pointsarret while running, pause of a busy child, and arreter while the
&& child is paused or waits for a line.
base = systeme.nomtemporaire()
systeme.supprimer(base)

fonction programme(nom, source)
  fichier.creerdossier(base .. "/" .. nom)
  fichier.ecrire(base .. "/" .. nom .. "/principal.prg", source)
  retourner base .. "/" .. nom .. "/principal.prg"
finfonction

fonction vu(texte)
  retourner remplacertexte(texte, base .. "/", "")
finfonction

&& Each pause prints where it stopped and takes the next command.
procedure pause(p)
  montrersortie()
  ? "[pause] " .. vu(p.source) .. ":" .. texte(p.ligne) .. " enpause=" .. texte(etat.x:enpause())
  pour chaque f dans p.pile
    ? "  " .. f.nom .. " " .. vu(f.source) .. ":" .. texte(f.ligne)
    pour chaque v dans f.variables
      ? "    " .. v.nom .. "=" .. v.valeur .. " " .. v.genre .. " " .. v.portee
    finpour
  finpour
  si etat.globales
    pour chaque v dans p.globales
      ? "  g " .. v.nom .. "=" .. v.valeur .. " " .. v.genre .. " " .. v.portee
    finpour
  finsi
  etat.n = etat.n + 1
  commande = etat.commandes[etat.n]
  ? "  -> " .. texte(commande)
  si commande == "pas"
    etat.x:pas()
  sinonsi commande == "passer"
    etat.x:passer()
  sinonsi commande == "sortir"
    etat.x:sortir()
  sinonsi commande == "arreter"
    etat.x:arreter()
  sinonsi commande == "effacer"
    etat.x:pointsarret(etat.p)
    etat.x:continuer()
  sinonsi commande == "ligne4"
    etat.x:pointsarret(etat.p, {4, "x"})
    etat.x:continuer()
  sinon
    etat.x:continuer()
  finsi
finprocedure

&& How the text is cut into calls depends on timing: it is shown whole
&& at each pause and at the end.
procedure sortie(texte)
  etat.sortie = etat.sortie .. texte
finprocedure

procedure montrersortie()
  si etat.sortie <> ""
    ?? "[sortie] " .. etat.sortie
    etat.sortie = ""
  finsi
finprocedure

procedure fin(r)
  montrersortie()
  ? "[fin] " .. texte(r.ok) .. " " .. r.message
finprocedure

procedure lancer(p, commandes, options)
  etat.p = p
  etat.n = 0
  etat.commandes = commandes
  options.surpause = @pause
  options.sursortie = @sortie
  options.surfin = @fin
  etat.x = varno.executer(p, options)
  ? etat.x:attendre(), etat.x:enpause()
finprocedure

etat = {globales = faux, sortie = ""}

carre = programme("carre", [[procedure carre(n)
  locale r
  r = n * n
  retourner r
finprocedure
a = 2
b = carre(a)
? b
]])
&& Step into the procedure, over a statement, out of it, then run on.
lancer(carre, {"pas", "pas", "passer", "sortir", "continuer"}, {pasapas = vrai})
&& "pasapas" without a debugger does nothing.
x = varno.executer(carre, {pasapas = vrai, sursortie = @sortie, surfin = @fin})
? x:attendre()
&& Breakpoints, keyed by an absolute path, or listed with a path relative
&& to the current folder.
lancer(carre, {"continuer"}, {pointsarret = {[carre] = {3}}})
fichier.changer(base)
lancer(carre, {"continuer"}, {pointsarret = {{source = "carre/principal.prg", lignes = {7}}}})

&& pointsarret while the program runs: set, then cleared.
boucle = programme("boucle", [[i = 0
tantque i < 3
  i = i + 1
  ? i
fintantque
]])
lancer(boucle, {"ligne4", "continuer", "effacer"}, {pasapas = vrai})

&& arreter while paused ends the run as "arrêté".
lancer(boucle, {"arreter"}, {pasapas = vrai})

&& pause stops a child that never ends; arreter then ends it. The line
&& the pause lands on depends on when it arrives (before the first line,
&& or anywhere in the loop): only that it is one of the program's is shown.
procedure pausesansfin(p)
  ? "[pause] " .. vu(p.source) .. " enpause=" .. texte(etat.x:enpause())
  ? "  ligne du programme : " .. texte(p.ligne >= 1 et p.ligne <= 4) .. ", pile : " .. p.pile[1].nom .. " " .. texte(p.pile[1].ligne == p.ligne)
  ? "  -> arreter"
  etat.x:arreter()
finprocedure
sansfin = programme("sansfin", [[n = 0
tantque vrai
  n = n + 1
fintantque
]])
etat.x = varno.executer(sansfin, {surpause = @pausesansfin, surfin = @fin})
etat.x:pause()
? etat.x:attendre()

&& arreter while the child waits for a line.
procedure demande(invite)
  ? "[demande] " .. invite
  etat.x:arreter()
finprocedure
etat.x = varno.executer(programme("saisie", "? saisir(\"nom ? \")\n"), {surdemande = @demande, surfin = @fin})
? etat.x:attendre(), etat.x:attentesaisie()

&& The value texts of a pause.
valeurs = programme("valeurs", [[t = {10, 20}
r = {nom = "Ada"}
grand = {1, 2, 3, 4, 5, 6, 7, 8, 9}
huit = {1, 2, 3, 4, 5, 6, 7, 8}
imbrique = {{1}, vrai}
long = repliquer("é", 41)
juste = repliquer("a", 80)
ligne = "a\nb"
f = 1.5
p = @carre
fn = systeme.horloge
procedure carre(x)
  retourner x
finprocedure
? "fin"
]])
etat.globales = vrai
lancer(valeurs, {"continuer"}, {pointsarret = {[valeurs] = {15}}})
systeme.executer("rm -rf '" .. base .. "'")
