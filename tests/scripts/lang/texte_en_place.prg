&& s = s + ... grandit le texte de s sur place quand rien d'autre ne le
&& voit : une copie prise avant, une table qui le garde, un texte de
&& boucle relu plus tard gardent leur valeur ; une table dans la chaîne
&& passe par sa métaméthode, à sa place dans l'ordre d'évaluation.
journal = ''
procedure note(x)
 journal = journal + x + ' '
 retourner x
finprocedure
procedure ajout(a, b)
 journal = journal + 'add '
 retourner 'T'
finprocedure
procedure essai()
 local s = 'a'
 local u = s
 s = s + 'b' + 1 + vrai + nul + 2.5
 ? s, u
 local garde = {s}
 s = s + 'c'
 ? s, garde[1]
 local v = s + 'x' + 'y'
 ? s, v
 local moitie = ''
 s = ''
 pour i = 1 a 1000
  s = s + i + ','
  si i = 500
   moitie = s
  finsi
 finpour
 ? #s, #moitie, droite(moitie, 4), droite(s, 5)
 local o = {}
 fixermetatable o, {__add = @ajout}
 s = 'd'
 s = s + note('1') + o + note('2')
 ? s, rogner(journal)
 local n = 5
 n = n + 1 + '2'
 ? n
finprocedure
essai()
