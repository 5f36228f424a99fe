&& Le concepteur à la souris et au clavier : un clic sur la palette ajoute
&& un bouton à la fenêtre sélectionnée, un glisser dépose un bouton dans la
&& zone haute d'un panneau en bordure, puis le déplace dans un autre
&& panneau ; une poignée redimensionne un bouton avec magnétisme ; les
&& flèches, Échap et Suppr. Les sélections du canevas dans l'ordre, le
&& nombre de changements (chaque événement a son fil : un changement et la
&& sélection du même geste arrivent dans un ordre ou l'autre), puis le
&& dessin obtenu et son code régénéré.
changements = 0
procedure quandselection(ev)
 ? "sélection " .. ev.texte
finprocedure

procedure quandchangement(ev)
 changements = changements + 1
finprocedure

dossier = systeme.dossierprogramme()
lignes = {"&&§ {", ;
 "&&§ \"kind\": \"fenetre\", \"name\": \"Essai\", \"events\": [], \"code\": \"\",", ;
 "&&§ \"props\": {\"titre\": \"Essai\", \"largeur\": \"600\", \"hauteur\": \"560\", \"disposition\": \"absolue\"},", ;
 "&&§ \"children\": [", ;
 "&&§  {\"kind\": \"panneau\", \"name\": \"zone\", \"events\": [], \"children\": [], \"props\": {\"disposition\": \"bordure\", \"defilement\": \"masque\", \"x\": \"10\", \"y\": \"10\", \"largeurfixe\": \"280\", \"hauteurfixe\": \"200\"}},", ;
 "&&§  {\"kind\": \"panneau\", \"name\": \"boite\", \"events\": [], \"children\": [], \"props\": {\"defilement\": \"masque\", \"x\": \"300\", \"y\": \"10\", \"largeurfixe\": \"280\", \"hauteurfixe\": \"200\"}},", ;
 "&&§  {\"kind\": \"panneau\", \"name\": \"abs\", \"events\": [], \"props\": {\"disposition\": \"absolue\", \"defilement\": \"masque\", \"x\": \"10\", \"y\": \"230\", \"largeurfixe\": \"400\", \"hauteurfixe\": \"200\"}, \"children\": [", ;
 "&&§   {\"kind\": \"bouton\", \"name\": \"cible\", \"events\": [], \"children\": [], \"props\": {\"x\": \"20\", \"y\": \"20\", \"largeurfixe\": \"100\", \"hauteurfixe\": \"30\"}}]}", ;
 "&&§ ]}"}
texte = ""
pour chaque l dans lignes
 texte = texte .. l .. car(10)
finpour
fichier.ecrire(dossier .. "/form_essai.prg", texte)

fen = interface.fenetre({titre = "concepteur", largeur = 1000, hauteur = 760, disposition = "absolue", theme = "linux"})
c = interface.concepteur({fichier = "form_essai.prg"})
p = interface.palette(c)
c.surselection = @quandselection
c.surchangement = @quandchangement
fen:ajouter(p)
fen:ajouter(c)
p.x = 0
p.y = 0
p.largeurfixe = 190
p.hauteurfixe = 740
c.x = 190
c.y = 0
c.largeurfixe = 780
c.hauteurfixe = 740
fichier.supprimer(dossier .. "/form_essai.prg")
? "prêt"
interface.executer()

? "changements", changements
? "-- dessin"
pour chaque n dans c:noeuds()
 ligne = remplacertexte(n.chemin, car(9), "/")
 pour chaque q dans c:proprietes(n.uid)
  si q.nom = "x" ou q.nom = "y" ou q.nom = "largeurfixe" ou q.nom = "ancrage"
   ligne = ligne .. " " .. q.nom .. "=" .. q.valeur
  finsi
 finpour
 ? ligne
finpour
code = c:code()
? contient(code, "f.btn2 = f.boite:ajouter(interface.bouton(\"Bouton\"))")
? contient(code, "f.btn2.ancrage = \"haut\"")
