&& Le concepteur de formulaires sans fenêtre : ses 16 méthodes sur un dessin
&& lu d'un fichier, les refus rendus en texte, les erreurs, et le fichier
&& régénéré puis relu.
procedure essai(f, a, b, c, d)
 essayer
  f(a, b, c, d)
  ? "pas d'erreur"
 capturer err
  ? remplacertexte(err, systeme.dossierprogramme(), "<programme>")
 finessayer
finprocedure

&& Les éléments : nom, genre, chemin (tabulations montrées « / »), niveau,
&& conteneur.
procedure arbre(c)
 pour chaque n dans c:noeuds()
  ? n.nom, n.genre, remplacertexte(n.chemin, car(9), "/"), n.niveau, n.conteneur
 finpour
finprocedure

&& L'uid d'un élément par son nom.
fonction uid(c, nom)
 pour chaque n dans c:noeuds()
  si n.nom = nom
   retourner n.uid
  finsi
 finpour
 retourner nul
finfonction

fonction noms(liste)
 locale s = ""
 pour chaque p dans liste
  s = s .. p.nom .. " "
 finpour
 retourner s
finfonction

dossier = systeme.dossierprogramme()
lignes = {"&& dessin écrit à la main", ;
 "&&§ {", ;
 "&&§ \"kind\": \"fenetre\", \"name\": \"Commande\", \"props\": {\"titre\": \"Commande\"}, \"events\": [], \"code\": \"\",", ;
 "&&§ \"children\": [", ;
 "&&§  {\"kind\": \"cadre\", \"name\": \"cadre1\", \"props\": {}, \"events\": [], \"children\": [", ;
 "&&§   {\"kind\": \"bouton\", \"name\": \"btnOk\", \"props\": {\"libelle\": \"OK\"}, \"events\": [], \"children\": []},", ;
 "&&§   {\"kind\": \"bouton\", \"name\": \"btnAnnuler\", \"props\": {}, \"events\": [], \"children\": []}]},", ;
 "&&§  {\"kind\": \"onglets\", \"name\": \"tab1\", \"props\": {}, \"events\": [], \"children\": [", ;
 "&&§   {\"kind\": \"page\", \"name\": \"page1\", \"props\": {\"titre\": \"Un\"}, \"events\": [], \"children\": []},", ;
 "&&§   {\"kind\": \"page\", \"name\": \"page2\", \"props\": {\"titre\": \"Deux\"}, \"events\": [], \"children\": [", ;
 "&&§    {\"kind\": \"saisie\", \"name\": \"saisie1\", \"props\": {}, \"events\": [], \"children\": []}]}]},", ;
 "&&§  {\"kind\": \"panneau\", \"name\": \"pan1\", \"props\": {\"disposition\": \"absolue\"}, \"events\": [], \"children\": [", ;
 "&&§   {\"kind\": \"etiquette\", \"name\": \"lbl1\", \"props\": {\"x\": \"10\", \"y\": \"20\"}, \"events\": [], \"children\": []}]},", ;
 "&&§  {\"kind\": \"conteneur\", \"name\": \"cnt1\", \"props\": {}, \"events\": [], \"children\": []}", ;
 "&&§ ]}"}
texte = ""
pour chaque l dans lignes
 texte = texte .. l .. car(10)
finpour
fichier.ecrire(dossier .. "/form_commande.prg", texte)

? "-- un formulaire neuf"
c = interface.concepteur({nom = "Clients"})
arbre(c)
e = c:element()
? c:nom(), e.genre, e.racine, e.conteneur, c:selection() = e.uid

? "-- constructeurs refusés"
essai(interface.concepteur, {nom = "a-b"})
essai(interface.concepteur, {fichier = "absent.prg"})
fichier.ecrire(dossier .. "/vide.prg", "? 1" .. car(10))
essai(interface.concepteur, {fichier = "vide.prg"})
essai(interface.palette, 1)
essai(interface.palette, interface.bouton("b"))
? interface.palette(c) <> nul

? "-- un dessin lu"
c = interface.concepteur({fichier = "form_commande.prg"})
arbre(c)
? c:nom(), c:selection() = uid(c, "Commande")
? c:element(uid(c, "cnt1")).conteneur, c:element(uid(c, "btnOk")).conteneur
? noms(c:proprietes(uid(c, "lbl1")))
? noms(c:proprietes(uid(c, "btnOk")))
pour chaque p dans c:proprietes(uid(c, "pan1"))
 si p.nom = "disposition" ou p.nom = "defilement"
  ? p.nom, p.genre, p.valeur, #p.choix, p.choix[1]
 finsi
finpour

? "-- propriétés"
ok = uid(c, "btnOk")
? c:fixerpropriete("nom", "BTNANNULER", ok)
? c:fixerpropriete("nom", "2a", ok)
? c:fixerpropriete("nom", " valider ", ok), c:element(ok).nom
? c:fixerpropriete("name", "btnValider", ok), c:element(ok).nom
? c:fixerpropriete("Nom", "propriété", ok), c:element(ok).nom
? c:fixerpropriete("couleur", "rouge", ok)
? c:fixerpropriete("couleur", "", ok), c:fixerpropriete("fond", "#ff000080", ok)
? c:fixerpropriete("libelle", 42, ok)
? c:fixerpropriete("nom", "Commande", ok)
? c:fixerpropriete("nom", "Cmd_2")
? c:nom()
essai(c.fixerpropriete, c, "titre", "x", 999999)

? "-- événements"
? c:associer("surclic", "valider", ok)
? c:evenements(ok)[1].nom, c:evenements(ok)[1].procedure, #c:evenements(ok)
? #c:evenements()
essai(c.associer, c, "sur-clic", "valider", ok)
essai(c.associer, c, "surclic", "si", ok)
essai(c.associer, c, "surclic", "a b", ok)
essai(c.associer, c, "surclic", "valider", 999999)
c:associer("surdoubleclic", "valider", ok)
c:associer("surdoubleclic", "", ok)
? c:evenements(ok)[2].nom, "[" .. c:evenements(ok)[2].procedure .. "]"

? "-- sélection"
c:selectionner(uid(c, "saisie1"))
? c:selection() = uid(c, "saisie1"), c:element().nom
essai(c.selectionner, c, 999999)
? c:element().nom
c:selectionner()
? c:element().nom

? "-- ordre et sorties"
c:selectionner(uid(c, "btnAnnuler"))
c:descendre()
c:monter()
c:monter()
c:selectionner(uid(c, "saisie1"))
c:sortir()
c:selectionner(uid(c, "page2"))
c:sortir()
c:selectionner(uid(c, "cadre1"))
c:sortir()
c:selectionner(uid(c, "lbl1"))
c:sortir()
arbre(c)
c:selectionner(uid(c, "cnt1"))
c:supprimer()
? c:element().nom
c:supprimer()
arbre(c)

? "-- le fichier régénéré"
? c:codeassocie(), c:codeassocie("code/commande.prg"), c:codeassocie()
code = c:code()
? contient(code, "f.btnAnnuler = f.cadre1:ajouter(interface.bouton(\"Bouton\"))")
? contient(code, "f.btnValider.surclic = @valider")
? contient(code, "f.saisie1 = f.fenetre:ajouter(interface.saisie())"), contient(code, "f.lbl1.x")
fichier.ecrire(dossier .. "/form_copie.prg", code)
d = interface.concepteur({fichier = "form_copie.prg"})
? d:code() = code, d:codeassocie()

? "-- receveur"
essai(c.nom, interface.bouton("b"))
essai(c.code, 1)
essai(c.supprimer)

? "-- palette personnalisée"
? c:ajouterpersonnalise(dossier, "si", "bouton", "monbouton()")
? c:ajouterpersonnalise(dossier, "monbtn", "fenetre", "monbouton()")
? c:ajouterpersonnalise(dossier, "monbtn", "page", "monbouton()")
? c:ajouterpersonnalise(dossier, "monbtn", "inconnu", "monbouton()")
? c:ajouterpersonnalise(dossier, "monbtn", "bouton", "   ")
? c:ajouterpersonnalise(dossier, "monbtn", "bouton", "a()" .. car(10) .. "b()")
? c:ajouterpersonnalise(dossier, "monbtn", "bouton", " monbouton() ")
? c:ajouterpersonnalise(dossier, "monbtn", "bouton", "autre()")
? c:ajouterpersonnalise(dossier, "jauge2", "monbtn", "x()")
p = fichier.lire(dossier .. "/kbvarno_palette.json")
? contient(p, "\"ctor\": \"monbouton()\""), contient(p, "\"ctor\": \"autre()\"")
fichier.ecrire(dossier .. "/kbvarno_palette.json", "{pas du json")
? c:ajouterpersonnalise(dossier, "monbtn", "bouton", "x()")
? fichier.lire(dossier .. "/kbvarno_palette.json")
essai(c.ajouterpersonnalise, c, dossier, "monbtn")
fichier.supprimer(dossier .. "/kbvarno_palette.json")
fichier.supprimer(dossier .. "/form_commande.prg")
fichier.supprimer(dossier .. "/form_copie.prg")
fichier.supprimer(dossier .. "/vide.prg")
