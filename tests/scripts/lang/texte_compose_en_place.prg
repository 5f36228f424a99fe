&& s += x et g = g + x grandissent le texte sur place quand rien d'autre
&& ne le voit : une copie prise avant, une table qui le garde, une partie
&& droite qui change la variable gardent leur valeur.
procedure essai()
 local s = 'a'
 local u = s
 s += 'b'
 s += 1
 s += vrai
 s += nul
 s += 2.5
 ? s, u
 local garde = {s}
 s += 'c'
 ? s, garde[1]
 s += s
 ? s
 local moitie = ''
 s = ''
 pour i = 1 a 1000
  s += i
  s += ','
  si i = 500
   moitie = s
  finsi
 finpour
 ? #s, #moitie, droite(moitie, 4), droite(s, 5)
 local o = {}
 fixermetatable o, {__add = @ajout}
 s = 'd'
 s += o
 ? s
 essayer
  s -= 1
 capturer e
  ? e
 finessayer
finprocedure
procedure ajout(a, b)
 retourner a + 'T'
finprocedure
essai()
g = 'x'
h = g
g += 'y'
g = g + 1 + 'z'
? g, h
liste = {g}
g += '!'
g = g + '?'
? g, liste[1]
procedure change()
 g = 'neuf'
 retourner '+'
finprocedure
g += change()
? g
g = 'ancien'
g = g + change() + '/'
? g
procedure lit()
 vu = g
 retourner '.'
finprocedure
g = 'p'
g += lit()
g = g + lit() + lit()
? g, vu
g = g + g
g += g
? g
g = ''
pour i = 1 a 1000
 g += i
 g = g + ';' + i
 si i = 700
  moitie = g
 finsi
finpour
? #g, #moitie, droite(moitie, 6), droite(g, 6)
g = 3
g += 'a'
? g
g = 'b'
g += 4
? g
g = 'q'
o = {}
fixermetatable o, {__add = @ajout}
g += o
g = g + 'r' + o
? g
