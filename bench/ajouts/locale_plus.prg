&& s = s + x sur une locale, 3 000 000 fois.
procedure f(n)
 local s = ''
 pour i = 1 a n
  s = s + 'x'
 finpour
 retourner #s
finprocedure
? f(3000000)
