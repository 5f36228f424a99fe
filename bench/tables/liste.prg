&& Une liste de 10^6 entiers remplie par la fin : la partie tableau.
local t = {}
pour i = 1 a 1000000
 t[i] = i
finpour
? #t
