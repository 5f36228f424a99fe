-- Boucle « for » de 3 * 10^7 pas qui additionne dans une variable locale
-- par s = s + i.
local function somme(n)
  local s = 0
  for i = 1, n do
    s = s + i
  end
  return s
end

print(somme(30000000))
