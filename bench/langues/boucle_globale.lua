-- Boucle « for » de 3 * 10^7 pas qui additionne dans une variable globale
-- par s = s + i, au niveau du programme.
s = 0
for i = 1, 30000000 do
  s = s + i
end
print(s)
