&& A library project driven by tests/app/embed_host.c. The top level runs
&& once per interpreter, so the count starts again after a shutdown.
appels = 0

procedure Compter
  appels += 1
  retourner appels
finprocedure

procedure echo(v)
  retourner v
finprocedure

procedure types
  parametres a, b, c
  retourner type(a) + "," + type(b) + "," + type(c)
finprocedure

procedure rien
finprocedure

procedure echouer(quoi)
  erreur "refusé : " + quoi
finprocedure

procedure infini
  retourner exp(1000)
finprocedure

procedure quitter
  systeme.quitter(3)
finprocedure

procedure deux
  retourner {12, 3}
finprocedure
