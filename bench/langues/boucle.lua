-- Boucle « for » de 3 * 10^7 pas qui additionne dans une variable locale.
local function somme(n)
  local total = 0
  for i = 1, n do
    total = total + i
  end
  return total
end

print(somme(30000000))
