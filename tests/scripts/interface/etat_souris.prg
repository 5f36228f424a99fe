&& L'éditeur d'états dans une fenêtre, à la souris : « rectangle » glissé
&& de la palette sur la zone « ligne » devient l'élément cadre1, sélectionné ;
&& puis un bouton monte, descend et supprime la sélection depuis le
&& programme, fait un aperçu refusé (son chemin passe par un fichier) puis
&& un aperçu réussi : la fenêtre répond encore après. Les sélections dans
&& l'ordre, le nombre de changements (chaque événement a son fil : un
&& changement et la sélection du même geste arrivent dans un ordre ou
&& l'autre).
changements = 0
procedure quandselection(ev)
 ? "sélection " .. ev.texte
finprocedure

procedure quandchangement(ev)
 changements = changements + 1
finprocedure

fonction uid(nom)
 pour chaque n dans c:noeuds()
  si n.nom = nom
   retourner n.uid
  finsi
 finpour
 retourner nul
finfonction

procedure zone(nom)
 locale s = nom .. " :"
 pour chaque n dans c:noeuds()
  si n.niveau = 2 et contient(n.chemin, car(9) .. nom .. car(9))
   s = s .. " " .. n.nom
  finsi
 finpour
 ? s
finprocedure

procedure agir(ev)
 ? "code", contient(c:code(), "\"name\": \"cadre1\"")
 zone("ligne")
 c:monter()
 zone("ligne")
 c:descendre()
 c:descendre()
 zone("ligne")
 c:supprimer()
 zone("ligne")
 essayer
  c:apercu(dossier .. "/bloque.txt/apercu.pdf")
 capturer err
  ? remplacertexte(err, dossier, "<programme>")
 finessayer
 r = c:apercu(dossier .. "/apercu.pdf")
 ? "aperçu", fichier.existe(dossier .. "/apercu.pdf"), "[" .. r.erreurs .. "]"
 c:selectionner(uid("titre"))
 ? "agi"
finprocedure

procedure finir(ev)
 ? "changements", changements
 fichier.supprimer(dossier .. "/apercu.pdf")
 fichier.supprimer(dossier .. "/bloque.txt")
 ? "fini"
finprocedure

dossier = systeme.dossierprogramme()
fichier.ecrire(dossier .. "/bloque.txt", "")
fen = interface.fenetre({titre = "etats", largeur = 1000, hauteur = 760, disposition = "absolue", theme = "linux"})
c = interface.etat({nom = "ventes"})
p = interface.paletteetat(c)
c.surselection = @quandselection
c.surchangement = @quandchangement
b = interface.bouton("Agir")
b.surclic = @agir
f = interface.bouton("Finir")
f.surclic = @finir
fen:ajouter(p)
fen:ajouter(c)
fen:ajouter(b)
fen:ajouter(f)
p.x = 0
p.y = 0
p.largeurfixe = 190
p.hauteurfixe = 430
b.x = 0
b.y = 450
b.largeurfixe = 150
b.hauteurfixe = 30
f.x = 0
f.y = 500
f.largeurfixe = 150
f.hauteurfixe = 30
c.x = 190
c.y = 0
c.largeurfixe = 780
c.hauteurfixe = 740
? "prêt"
