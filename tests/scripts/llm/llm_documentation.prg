&& The package's documentation rows, word for word and in order: the
&& sixteen functions, then the members of the model, conversation, context,
&& logits, sampler, tokenizer and attachment objects; and its record.
d = varno.documentation("llm")
? #d
pour i = 1 jusqua #d
  ? i, d[i].nom, d[i].proprietaire, d[i].methode, d[i].signature, "|", d[i].description
suivant
pour chaque x dans varno.paquets()
  si x.nom == "llm"
    ? x.nom, x.global, x.description
  finsi
finpour
&& Every function of a row is a function of the package.
manque = {}
pour chaque _, e dans d
  si e.proprietaire == "llm" et llm[majuscule(e.nom)] == nul
    manque[#manque + 1] = e.nom
  finsi
finpour
? #manque
