&& systeme.quitter without a code ends with status 0, even inside a procedure.
procedure fin
  systeme.quitter()
finprocedure
fin()
? "jamais"
