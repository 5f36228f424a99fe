&& 10^6 clefs entières paires : la partie de hachage.
local t = {}
pour i = 1 a 1000000
 t[i * 2] = i
finpour
? t[2000000]
