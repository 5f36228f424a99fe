-- Une liste de 10^6 entiers remplie par la fin : la partie tableau.
local t = {}
for i = 1, 1000000 do
  t[i] = i
end
print(#t)
