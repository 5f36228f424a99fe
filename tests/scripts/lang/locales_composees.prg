&& += et -= sur des locales : entiers (débordement compris), réels, mélange,
&& la locale elle-même à droite, une métaméthode, nul, un texte ; puis des
&& enregistrements faits et lâchés en boucle (leurs blocs resservent).
procedure ajoute(a, b)
 retourner 40
finprocedure

procedure essai
 local n = 5, r = 1.5, m = 9223372036854775807, p = -9223372036854775807
 n += 2
 n -= 10
 ? n
 r += 1
 r -= 0.25
 ? r
 n += 0.5
 ? n
 m += 1
 p -= 2
 ? m, p
 local d = 3
 d += d
 d -= d - 1
 ? d
 local obj = {}
 fixermetatable obj, {__add = @ajoute}
 local c = 2
 c += obj
 ? c
 local vide
 essayer
  vide += 3
 capturer e
  ? e
 finessayer
 local t = 'a'
 essayer
  t -= 1
 capturer e
  ? e
 finessayer
 local s = 0
 pour i = 1 a 2000
  local e = {x = i, y = i + 1, z = {i}}
  s += e.x + e.y + e.z[1]
 finpour
 ? s
finprocedure

essai()
