-- 200 000 fiches triées par table.sort avec une fonction de comparaison sur
-- le montant, puis l'id.
local function avant(a, b)
  if a.montant ~= b.montant then
    return a.montant < b.montant
  end
  return a.id < b.id
end

local function trierFiches(n)
  local t = {}
  local x = 42
  for i = 1, n do
    x = (x * 1103515245 + 12345) % 2147483648
    t[i] = {id = i, montant = x % 100000}
  end
  table.sort(t, avant)
  return t[1].id .. " " .. t[n // 2].id .. " " .. t[n].id
end

print(trierFiches(200000))
