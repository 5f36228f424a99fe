&& Conversation turns on the test model, outputs forced with glouton and
&& biais so that every answer is exact: the stop reasons, streaming, the
&& reply table, and the history after success, error and interruption.
m = llm.charger(systeme.env("KBVARNO_TEST_LLM_MODELE"), {fils=1})
c = m:conversation("Tu es bref.")
c.echantillonnage = {glouton=vrai, biais={[97]=100}}

&& Calls f with the object and arguments, showing its result or its error.
procedure essai(titre, f, o, a, b)
  essayer
    ? titre, appeler(f, o, a, b)
  capturer e
    ? titre, "erreur :", e
  finessayer
finprocedure

r = c:demander("q", {maxtokens=5})
? r.texte, r.arret, #c.historique, r.tokensgeneres, r.tokensprompt > 0
? r.brut, #r.fichiers, r.json == nul, r.secondes >= 0, r.vitesse >= 0
? c.historique[1].role, c.historique[1].contenu, c.historique[2].role, c.historique[2].contenu
&& A reply prints as its text and joins text on either side; + concatenates.
? r, r .. "!", "<" .. r, r + 1, 1 + r
&& The conversation's own limit applies when the option is 0 or below.
c.maxtokens = 3
? c:demander("q", {maxtokens=0}).texte, c:demander("q", {maxtokens=-2}).texte, #c.historique

&& A bias on the end id: an empty answer, "fin de texte".
c:reinitialiser()
c.echantillonnage = {glouton=vrai, biais={[259]=100}}
r = c:demander("q")
? "[" .. r.texte .. "]", r.arret, r.tokensgeneres, #c.historique

&& A flux refusing the third piece keeps the partial answer.
c.echantillonnage = {glouton=vrai, biais={[97]=100}}
c.maxtokens = 512
c:reinitialiser()
morceaux = {}
fonction deux(p)
  morceaux[#morceaux + 1] = p
  retourner #morceaux < 2
finfonction
r = c:demander("q", {maxtokens=5, flux=@deux})
? r.texte, r.arret, #c.historique, #morceaux, joindre(morceaux, "|")
&& A procedure given alone; its answers other than faux let it go on.
morceaux = {}
fonction tout(p)
  morceaux[#morceaux + 1] = p
  retourner 0
finfonction
c.maxtokens = 4
r = c:demander("q", @tout)
? r.texte, r.arret, #morceaux, #c.historique
&& An options table without flux, a number, a text: no streaming.
? c:demander("q", 12).texte, c:demander("q", "x").texte, #c.historique

&& A flux that raises leaves the history as it was.
c:reinitialiser()
c:ajouter("utilisateur", "avant")
fonction non(p)
  erreur "non"
finfonction
essayer
  c:demander("q", @non)
capturer e
  ? e
finessayer
? #c.historique, c.historique[1].contenu
&& A flux that is not callable fails at the first piece, history kept.
essai("flux", c.demander, c, "q", {flux=3})
? #c.historique

&& Errors before generating: a format, an attachment, the question.
essai("format", c.demander, c, "q", {format="Pdf"})
essai("piece", c.demander, c, "q", {pieces="/nexiste/pas.txt"})
essai("piece2", c.demander, c, "q", {pieces={12}})
essai("question", c.demander, c)
essai("point", c.demander, "q")
? #c.historique

&& A JSON answer that never parses: the retries, then the engine's error,
&& and no trace in the history.
c.essaisjson = 1
essai("json", c.demander, c, "q", {format=" JSON ", maxtokens=4})
essai("demanderjson", c.demanderjson, c, "q")
? #c.historique

&& Formats: markdown answers like texte; fichier writes the answer.
? c:demander("q", {format="md", maxtokens=3}).texte
sortie = systeme.nomtemporaire()
r = c:demander("q", {format="fichier", sortie=sortie, maxtokens=4})
? #r.fichiers, r.fichiers[1] == sortie, fichier.lire(sortie)
fichier.supprimer(sortie)
? #c.historique

&& The prompt as the model sees it, without changing the history.
c:reinitialiser()
? c:prompt("Bonjour")
? #c.historique, #c:tokensprompt() > 0
