&& A streaming procedure hands a turn with another model to a task and
&& waits for it, piece after piece: the turn under way holds nothing that
&& the task's turn needs. On the streaming conversation itself the task is
&& refused, and the turn goes on.
m = llm.charger(systeme.env("KBVARNO_TEST_LLM_MODELE"), {fils=1})
c = m:conversation("s")
c.echantillonnage = {glouton=vrai, biais={[97]=100}}
m2 = llm.charger(systeme.env("KBVARNO_TEST_LLM_MODELE"), {fils=1})
c2 = m2:conversation("s")
c2.echantillonnage = {glouton=vrai, biais={[98]=100}}

fonction autre(q)
  retourner c2:demander(q, {maxtokens=4}).texte
finfonction

autres = {}
fonction confie(p)
  local t = tache.lancer(@autre, "q" .. (#autres + 1))
  autres[#autres + 1] = p .. "=" .. t:attendre()
finfonction

r = c:demander("q", {maxtokens=3, flux=@confie})
? r.texte, r.arret, #autres, #c2.historique
? joindre(autres, " ")

fonction meme()
  essayer
    retourner c:demander("q", {maxtokens=2}).texte
  capturer e
    retourner e
  finessayer
finfonction
refus = nul
fonction confiememe(p)
  si refus = nul
    refus = tache.lancer(@meme):attendre()
  finsi
finfonction
r = c:demander("q", {maxtokens=3, flux=@confiememe})
? r.texte, r.arret, #c.historique
? refus
