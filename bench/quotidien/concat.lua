-- Un texte fait pièce à pièce : s = s .. tostring(i) .. ',' 20 000 fois.
local function construire(n)
  local s = ""
  for i = 1, n do
    s = s .. tostring(i) .. ","
  end
  return #s .. " " .. s:sub(-7)
end

print(construire(20000))
