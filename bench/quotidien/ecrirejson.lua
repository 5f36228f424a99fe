-- cjson.encode d'un tableau de 160 000 fiches (environ 18 Mo de texte),
-- trois fois (lua-cjson de Debian). Avec PREPARATION_SEULE dans
-- l'environnement, les fiches faites seulement.
local cjson = require("cjson")

local function fiches(n)
  local villes = {"Paris", "Lyon", "Nice", "Lille", "Nantes", "Brest", "Dijon"}
  local t = {}
  local x = 42
  for i = 1, n do
    x = (x * 1103515245 + 12345) % 2147483648
    t[i] = {id = i, nom = "client" .. (x % 100000), ville = villes[x % 7 + 1], montant = x % 100000,
            taux = ((x % 1000) * 2 + 1) / 8, actif = x % 3 == 0, notes = {x % 7, x % 11, x % 13}}
  end
  return t
end

local d = fiches(160000)
if os.getenv("PREPARATION_SEULE") then
  print("preparation")
else
  local total = 0
  local s
  for _ = 1, 3 do
    s = cjson.encode(d)
    total = total + #s
  end
  print(tostring(total) .. " " .. #s)
end
