-- 10^6 lectures d'un octet (string.byte) et 10^6 longueurs de chaîne, le
-- pendant de img:pixel(x, y) et img.largeur.
local function mesurer(n)
  local octets = string.rep("\0", 12288)
  local vus = 0
  local somme = 0
  for i = 1, n do
    if octets:byte(i % 12288 + 1) ~= nil then
      vus = vus + 1
    end
    somme = somme + #octets
  end
  return vus + somme
end

print(mesurer(1000000))
