-- La boucle de 3 * 10^7 pas écrite au niveau principal : des variables
-- globales.
total = 0
for i = 1, 30000000 do
  total = total + i
end
print(total)
