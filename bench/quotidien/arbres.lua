-- Arbres binaires de profondeur 4 à 14 : récursion et allocation.
local function faire(p)
  if p == 0 then
    return {}
  end
  return {g = faire(p - 1), d = faire(p - 1)}
end

local function verifier(a)
  if a.g == nil then
    return 1
  end
  return 1 + verifier(a.g) + verifier(a.d)
end

local function arbres(max)
  local longue = faire(max)
  local total = 0
  local p = 4
  while p <= max do
    local iterations = 2 ^ (max - p + 4)
    for _ = 1, iterations do
      total = total + verifier(faire(p))
    end
    p = p + 2
  end
  return total .. " " .. verifier(longue)
end

print(arbres(14))
