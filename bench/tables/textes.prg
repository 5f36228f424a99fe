&& 10^6 clefs de texte : la partie de hachage et les textes des clefs.
local t = {}
pour i = 1 a 1000000
 t['k' + i] = i
finpour
? t['k1000000']
