-- Compte 10^6 mots (5 000 distincts, tirés par un générateur congruentiel)
-- dans une table à clefs texte.
local function compterMots(n)
  local mots = {}
  for i = 1, 5000 do
    mots[i] = "mot" .. i
  end
  local compte = {}
  local distincts = 0
  local x = 42
  for _ = 1, n do
    x = (x * 1103515245 + 12345) % 2147483648
    local m = mots[(x % 5000) + 1]
    if compte[m] == nil then
      compte[m] = 1
      distincts = distincts + 1
    else
      compte[m] = compte[m] + 1
    end
  end
  return distincts .. " " .. compte["mot1"] .. " " .. compte["mot5000"]
end

print(compterMots(1000000))
