-- Texte : des lignes faites par concaténation dans une boucle, jointes,
-- redécoupées en mots, puis les mots comptés dans une table à clefs texte.
local function compter(n)
  local lignes = {}
  for i = 1, n do
    local ligne = ""
    for j = 1, 10 do
      ligne = ligne .. "mot" .. ((i * j) % 997) .. " "
    end
    lignes[i] = ligne
  end
  local compte = {}
  local distincts = 0
  for m in table.concat(lignes, ""):gmatch("[^ ]+") do
    if compte[m] == nil then
      compte[m] = 1
      distincts = distincts + 1
    else
      compte[m] = compte[m] + 1
    end
  end
  return distincts .. " " .. compte["mot0"] .. " " .. compte["mot996"]
end

print(compter(100000))
