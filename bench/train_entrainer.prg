&& m:entrainer on the default model of the package (a BPE tokenizer of
&& 2,048 tokens, nouveau's defaults) and its default settings, with the
&& pool at the given thread count: bench/train_loop_bench.cpp runs the
&& same training from C++, bench/train_compare.sh compares the two.
&& Prints "entrainer_s X", the time of the training alone.
parametres corpus, etapes, fils
texte = fichier.lire(corpus)
tok = entrainement.tokeniseur({texte}, {taille=2048})
m = entrainement.nouveau(tok)
d = entrainement.textes(tok, texte)
llm.fils(nombre(fils))
t0 = systeme.horloge()
m:entrainer(d, {etapes=nombre(etapes)})
t1 = systeme.horloge()
? "entrainer_s", t1 - t0
