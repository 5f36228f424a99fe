&& A run-time error: its message, then the call stack; status 1.
procedure calcul(x)
  ? "calcul", x
  erreur "valeur refusée : " + x
finprocedure

procedure traiter
  calcul(7)
finprocedure

? "avant"
traiter()
? "jamais"
