&& Conditions that compare a method call with nul: native and script
&& methods, results nil or not (false and zero are not nil), the else
&& branch, a while loop driven by the call, and errors raised from the
&& call, inside the method or about its receiver, as a condition sees them.
fonction essai()
 local img = dessin.image(3, 2)
 local pile = {reste = 3}
 fixermetatable(pile, {__index = {prendre = @prendre, zero = @zero, faux = @rendreFaux}})
 local ligne = ""
 pour x = -1 a 3
  si img:pixel(x, 1) <> nul
   ligne += "o"
  sinon
   ligne += "."
  finsi
  si img:pixel(x, 0) = nul
   ligne += "n"
  finsi
 finpour
 ? ligne
 si pile:zero() = nul ou pile:faux() = nul
  ? "jamais"
 sinon
  ? "zéro et faux ne sont pas nuls"
 finsi
 local pris = 0
 tantque pile:prendre() <> nul
  pris += 1
 fintantque
 ? pris, pile.reste
 si dessin.image(2, 2):pixel(1, 1) <> nul
  ? "objet d'une expression"
 finsi
 local erreurs = {@parPixel, @parMethode, @parInconnue, @parNul}
 pour i = 1 a #erreurs
  essayer
   erreurs[i](img, pile)
  capturer e
   ? e
  finessayer
 finpour
finfonction

fonction prendre(soi)
 si soi.reste = 0
  retourner nul
 finsi
 soi.reste -= 1
 retourner soi.reste
finfonction

fonction zero(soi)
 retourner 0
finfonction

fonction rendreFaux(soi)
 retourner faux
finfonction

fonction casser(soi)
 erreur("méthode en échec")
finfonction

fonction parPixel(img, pile)
 si img:pixel("x", 0) = nul
  ? "jamais"
 finsi
finfonction

fonction parMethode(img, pile)
 obtenirmetatable(pile).__index.casser = @casser
 si pile:casser() <> nul
  ? "jamais"
 finsi
finfonction

fonction parInconnue(img, pile)
 si img:inconnue() = nul
  ? "jamais"
 finsi
finfonction

fonction parNul(img, pile)
 local rien = nul
 si rien:pixel(0, 0) = nul
  ? "jamais"
 finsi
finfonction

essai()
