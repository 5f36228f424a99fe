&& The other turns of a conversation (regenerer, prolonger, generer), the
&& history methods, the history files and the properties, on the test
&& model with forced outputs.
m = llm.charger(systeme.env("KBVARNO_TEST_LLM_MODELE"), {fils=1})
c = m:conversation({systeme="Tu es bref.", maxtokens=3, contexte=2048})
c.echantillonnage = {glouton=vrai, biais={[97]=100}}

procedure essai(titre, f, o, a, b)
  essayer
    ? titre, appeler(f, o, a, b)
  capturer e
    ? titre, "erreur :", e
  finessayer
finprocedure
fonction roles()
  local r = {}
  pour chaque _, msg dans c.historique
    r[#r + 1] = msg.role .. "=" .. msg.contenu
  finpour
  retourner joindre(r, " ")
finfonction

&& Nothing to regenerate or prolong yet.
essai("regenerer", c.regenerer, c)
essai("prolonger", c.prolonger, c)

r = c:demander("q")
? roles()
&& regenerer replaces the last answer; only the procedure of a table counts.
morceaux = 0
fonction compte(p)
  morceaux = morceaux + 1
finfonction
r = c:regenerer({flux=@compte, maxtokens=1})
? r.texte, r.arret, morceaux, roles()
&& prolonger: a count then a procedure, an options table, nothing (256).
r = c:prolonger(2, @compte)
? r.texte, r.brut, r.tokensgeneres, morceaux, roles()
r = c:prolonger({maxtokens=1})
? r.texte, r.brut, roles()
essai("prolonger 1.5", c.prolonger, c, 1.5)
r = c:prolonger()
? longueur(r.texte), r.tokensgeneres, r.arret
&& A numeric text is not a count: the default applies.
r = c:prolonger("2")
? r.tokensgeneres

&& annuler removes the last exchange, and a question left unanswered.
c:annuler()
? #c.historique
c:ajouter("user", "seule")
c:annuler()
? #c.historique
&& generer answers the history as it stands and adds only the answer; its
&& options apply to this call only.
c:ajouter("vous", "question")
r = c:generer({maxtokens=2})
? r.texte, r.arret, roles(), c.maxtokens
r = c:generer(@compte)
? r.texte, #c.historique
essai("ajouter", c.ajouter, c, "robot", "x")
essai("ajouter2", c.ajouter, c, "assistant")

&& The history files.
chemin = systeme.nomtemporaire()
? c:enregistrer(chemin)
c:reinitialiser()
? #c.historique, #c.messages, c.messages[1].role, c.messages[1].contenu
? c:charger(chemin), roles()
fichier.supprimer(chemin)
essai("charger", c.charger, c, "/nexiste/pas.json")
? #c.historique
? gauche(c:etat(), 10), c.tokens > 0, c.contexte, c.memoire > 0

&& Properties: written, converted, read back.
c.maxtokens = "12"
c.systeme = 42
c.arrets = "fin"
c.voix = "130.5"
c.essaisjson = 4
c.langue = "en"
c.sansreflexion = 0
c.gabarit = " CHATML "
? c.maxtokens, c.systeme, #c.arrets, c.arrets[1], c.voix, c.essaisjson, c.langue, c.sansreflexion, c.gabarit
c.arrets = {"a", "b"}
? joindre(c.arrets, ",")
c.systeme = nul
? "[" .. c.systeme .. "]", #c.messages == #c.historique
e = c.echantillonnage
e.temperature = 5
? c.echantillonnage.temperature, c.echantillonnage.biais[97]
c.echantillonnage = {temperature=0.5}
? c.echantillonnage.temperature, c.echantillonnage.topk
c.tailleimage = 100000
? c.tailleimage
c.tailleimage = -3
? c.tailleimage
c.tailleimage = 300
? c.tailleimage
procedure ecrit(cle, v)
  essayer
    c[cle] = v
    ? cle, "écrit"
  capturer e
    ? cle, "erreur :", e
  finessayer
finprocedure
ecrit("maxtokens", 1.5)
ecrit("tailleimage", "grand")
ecrit("essaisjson", vrai)
ecrit("voix", "aigue")
ecrit("gabarit", "klingon")
ecrit("historique", {})
ecrit("tokens", 1)
ecrit("inconnue", 1)
