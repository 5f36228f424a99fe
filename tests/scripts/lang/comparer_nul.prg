&& Conditions that compare with nul: only nul equals nul, whatever the
&& other value (false, zero, empty text, a table whose __eq says yes to
&& everything, an object, a function), read from a local or from a call.
procedure toujours(a, b)
 retourner vrai
finprocedure

fonction rien()
finfonction

fonction meme(v)
 retourner v
finfonction

fonction essai()
 local partout = fixermetatable({}, {__eq = @toujours})
 local valeurs = {faux, 0, "", partout, dessin.image(1, 1), @rien}
 local ligne = ""
 pour i = 1 a #valeurs
  local v = valeurs[i]
  si v = nul
   ligne += "="
  finsi
  si v <> nul
   ligne += "<>"
  finsi
  si meme(v) <> nul
   ligne += "!"
  finsi
  si nul = v
   ligne += "?"
  finsi
  ligne += " "
 finpour
 ? ligne
 local n = nul
 ? n = nul, n <> nul
 si n = nul
  ? "n est nul"
 finsi
 si n <> nul
  ? "jamais"
 finsi
 si n = nul et rien() = nul
  ? "nul partout"
 finsi
 si rien() <> nul
  ? "jamais"
 sinon
  ? "rien() est nul"
 finsi
 ? partout = partout, partout <> {}
finfonction

essai()
