-- 3 * 10^6 appels de méthode trouvée par __index dans la métatable.
local Compteur = {}
Compteur.__index = Compteur

function Compteur.nouveau()
  return setmetatable({ total = 0 }, Compteur)
end

function Compteur:avancer(pas)
  self.total = self.total + pas
end

local function mesurer(n)
  local c = Compteur.nouveau()
  for i = 1, n do
    c:avancer(i)
  end
  return c.total
end

print(mesurer(3000000))
