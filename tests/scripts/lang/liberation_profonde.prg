&& Structures imbriquées très profondément, libérées d'un coup : une liste
&& chaînée par une clef, une imbrication par position, et une chaîne qui
&& passe par la métatable. Rien ne doit dépendre de la profondeur.
l = nul
pour i = 1 a 300000
 l = {suivant = l, v = i}
finpour
? l.v, l.suivant.v
l = nul
? 'liste libérée'

p = {}
pour i = 1 a 300000
 p = {p}
finpour
p = nul
? 'imbrication libérée'

m = {}
pour i = 1 a 300000
 local t = {}
 fixermetatable(t, m)
 m = t
finpour
m = nul
? 'métatables libérées'
