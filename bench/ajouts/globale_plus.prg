&& s = s + x sur une globale, 3 000 000 fois.
s = ''
pour i = 1 a 3000000
 s = s + 'x'
finpour
? #s
