&& The package's functions: version, worker threads, sampling tables,
&& attachments, JSON and fences, similarity, prompts, templates, the
&& tokenizer read alone, pre-tokenization, and their errors.
chemin = systeme.env("KBVARNO_TEST_LLM_MODELE")

procedure essai(titre, f, a, b, x)
  essayer
    ? titre, appeler(f, a, b, x)
  capturer e
    ? titre, "erreur :", e
  finessayer
finprocedure
fonction reglages(e)
  local b = {}
  pour chaque k, v dans e.biais
    b[#b + 1] = k .. ":" .. v
  finpour
  local r = e.temperature .. " " .. e.topk .. " " .. e.topp .. " " .. e.minp .. " " .. e.repetition
  retourner r .. " " .. e.fenetre .. " " .. e.presence .. " " .. e.frequence .. " " .. e.graine .. " {" .. joindre(b, ",") .. "}"
finfonction

? llm.version(), llm.version(1, 2)
? llm.fils(3), llm.fils(), llm.fils(nul), llm.fils(0) >= 1, llm.fils(-4) == llm.fils(0)
m = llm.charger(chemin, {fils=2})
? llm.fils()
m:fermer()
essai("fils", llm.fils, "x")

? reglages(llm.echantillonnage())
? reglages(llm.echantillonnage({temperature=0.2}))
? reglages(llm.glouton())
? reglages(llm.echantillonnage({glouton=vrai, topk=7, biais={[3]=-1.5, x=2}}))
? reglages(llm.glouton({graine=9, temperature="0.3"}))
? reglages(llm.echantillonnage(12))
? reglages(llm.echantillonneur({graine=3}).parametres)

p = llm.joindretexte("note.txt", "Bonjour")
? p.nom, p.type, p.mime, p.contenu
p = llm.joindredonnees("a.csv", "x,y\n1,2\n")
? p.nom, p.type
essai("joindre", llm.joindre, "/nexiste/pas.txt")
essai("joindretexte", llm.joindretexte, "seul")

&& Keys keep their letters as written: j.nom reads the key NOM.
j = llm.extrairejson("Voici : {\"Nom\": \"Zoé\", \"age\": 7} et rien d'autre")
? j["Nom"], j["age"], j.nom == nul, j["NOM"] == nul
l = llm.extrairejson("liste [1, 2, 3] !")
? #l, l[3]
? llm.extrairejson("rien ici") == nul, llm.extrairejson("{cassé") == nul, llm.extrairejson("") == nul
? llm.sansbalises("```json\n{\"a\": 1}\n```"), "[" .. llm.sansbalises("  x  ") .. "]"

? llm.similarite({1, 2, 3}, {1, 2, 3}) > 0.999999, llm.similarite({1, 2}, {-1, -2}) < -0.999999
? llm.similarite(3, {3}) > 0.999999, llm.similarite({1, 0}, {0, 1})
essai("similarite", llm.similarite, {1}, {1, 2})
essai("similarite vide", llm.similarite, {}, {})
essai("similarite texte", llm.similarite, {1, "a"}, {1, 2})

msgs = {{role="systeme", contenu="Sois bref."}, {role="utilisateur", contenu="Bonjour"}, {question="Et toi ?", reponse="Bien."}}
? llm.prompt("chatml", msgs)
? llm.prompt("ChatML", msgs, faux)
? llm.prompt("llama3", {{contenu="Salut"}})
essai("prompt auto", llm.prompt, "auto", msgs)
essai("prompt vide", llm.prompt, "", msgs)
essai("prompt inconnu", llm.prompt, "klingon", msgs)
essai("prompt message", llm.prompt, "chatml", {12})
essai("prompt role", llm.prompt, "chatml", {{role="robot", contenu="x"}})
g = llm.gabarits()
? #g, joindre(g, " ")

t = llm.tokeniseur(chemin)
? t.taille, t.eos, t.gabarit, joindre(t:encoder("hello"), " "), t:decoder({104, 105})
essai("tokeniseur", llm.tokeniseur, "/nexiste/pas.gguf")

? joindre(llm.predecouper("Hello world's 123", "QWEN2"), "|")
? joindre(llm.predecouper("Hello world's 123"), "|")
? joindre(llm.predecouper("Hello world's 123", "gpt2"), "|")
? joindre(llm.predecouper("Hello world's 123", "inconnu"), "|")
? joindre(llm.predecouper("Hello world's 123", " gpt2"), "|") == joindre(llm.predecouper("Hello world's 123"), "|")
