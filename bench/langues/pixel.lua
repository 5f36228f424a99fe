-- 10^6 lectures d'un pixel RVB (string.byte de ses trois octets) rendant
-- sa couleur {r=, g=, b=}, le même enregistrement que img:pixel(x, y), et
-- 10^6 longueurs de chaîne, le pendant de img.largeur.
local function mesurer(n)
  local octets = string.rep("\0", 12288 * 3)
  local vus = 0
  local somme = 0
  for i = 1, n do
    local j = (i % 12288) * 3 + 1
    local r, g, b = octets:byte(j, j + 2)
    if {r = r, g = g, b = b} ~= nil then
      vus = vus + 1
    end
    somme = somme + #octets // 3
  end
  return vus + somme
end

print(mesurer(1000000))
