-- 300 000 fiches {id, nom, montant} dans une table :
-- 5 passes de lecture, 1 passe d'écriture.
local function fiches(n)
  local t = {}
  for i = 1, n do
    t[i] = {id = i, nom = "client" .. (i % 1000), montant = (i * 7) % 1000}
  end
  local total = 0
  for passe = 1, 5 do
    for i = 1, n do
      total = total + t[i].montant
    end
  end
  for i = 1, n do
    t[i].montant = t[i].montant + 1
  end
  return total .. " " .. t[n].nom .. " " .. t[n].montant
end

print(fiches(300000))
