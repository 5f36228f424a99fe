&& Les entrées de c.historique : {role, contenu}, rôles en anglais ;
&& c:ajouter prend les noms français (et accepte aussi les anglais).
m = llm.charger(systeme.env("KBVARNO_TEST_LLM_MODELE"), {fils=1})
c = m:conversation({systeme = "Tu es bref."})
c:ajouter("utilisateur", "Bonjour")
c:ajouter("assistant", "Salut !")
pour chaque i, e dans c.historique
  ? i, e.role, e.contenu
finpour

&& c.messages commence par le prompt système, que c.historique omet.
? #c.historique, #c.messages, c.messages[1].role, c.messages[1].contenu

&& Une entrée se recopie telle quelle dans une autre conversation.
d = m:conversation({systeme = "Tu es bref."})
pour chaque _, e dans c.historique
  d:ajouter(e.role, e.contenu)
finpour
? #d.historique, d.historique[2].role

&& Un message « systeme » ajouté entre dans l'historique ; c.systeme ne change pas.
c:ajouter("systeme", "Réponds en anglais.")
? c.historique[3].role, c.systeme
