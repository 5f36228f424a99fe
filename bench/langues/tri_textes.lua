-- Trie une liste de 200 000 textes pseudo-aléatoires (générateur
-- congruentiel, le même dans les trois langages). Avec PREPARATION_SEULE
-- dans l'environnement, la liste faite seulement.
local function trierTextes(n)
  local t = {}
  local x = 42
  for i = 1, n do
    x = (x * 1103515245 + 12345) % 2147483648
    t[i] = "cle" .. x
  end
  if os.getenv("PREPARATION_SEULE") then
    return "preparation"
  end
  table.sort(t)
  return t[1] .. " " .. t[n // 2] .. " " .. t[n]
end

print(trierTextes(200000))
