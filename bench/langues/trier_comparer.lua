-- Trie avec table.sort et une fonction de comparaison 200 000
-- enregistrements {cle, rang} sur leur clef pseudo-aléatoire (générateur
-- congruentiel, le même dans les trois langages).
local function avant(a, b)
  return a.cle < b.cle
end

local function trierEnregistrements(n)
  local t = {}
  local x = 42
  for i = 1, n do
    x = (x * 1103515245 + 12345) % 2147483648
    t[i] = { cle = x, rang = i }
  end
  table.sort(t, avant)
  return t[1].cle .. " " .. t[n // 2].cle .. " " .. t[n].cle
end

print(trierEnregistrements(200000))
