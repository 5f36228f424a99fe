&& A syntax error: the message alone, nothing runs; status 2.
? "jamais"
si vrai
  ? "non fermé"
