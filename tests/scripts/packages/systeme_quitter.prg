&& A quit inside an error-catching block still ends the program.
essayer
  ? "avant"
  systeme.quitter(3)
capturer e
  ? "attrapé"
finessayer
? "jamais"
