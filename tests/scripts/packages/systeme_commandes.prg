&& Commands write to the process's own output, in order with the program's.
es.ecrire("avant\n")
code = systeme.executer("echo pendant; exit 3")
? "après", code
? systeme.executer("kill -TERM $$")
r = systeme.capturer("printf 'a\nb'; echo err >&2")
es.ecrire(r.sortie)
? r.code
systeme.fixerenv("VARNO_ESSAI", "valeur")
? systeme.capturer("echo $VARNO_ESSAI").sortie = "valeur\n", systeme.env("VARNO_ESSAI")
