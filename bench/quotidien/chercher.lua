-- 10 000 recherches dans une table de 100 000 lignes (index par nom).
local parNom = {}
for i = 0, 99999 do
  parNom["client" .. ((i * 7919) % 100000)] = i
end
local trouves, somme, x = 0, 0, 42
for _ = 1, 10000 do
  x = (x * 1103515245 + 12345) % 2147483648
  local id = parNom["client" .. (x % 110000)]
  if id ~= nil then
    trouves = trouves + 1
    somme = somme + id
  end
end
print(trouves .. " " .. somme)
