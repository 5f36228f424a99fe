-- Construit une table de 10^6 textes puis les joint en un seul texte.
local function construire(n)
  local t = {}
  for i = 1, n do
    t[i] = "n" .. i
  end
  return table.concat(t, ",")
end

print(#construire(1000000))
