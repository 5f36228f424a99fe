-- 10^6 clefs de texte : la partie de hachage et les textes des clefs.
local t = {}
for i = 1, 1000000 do
  t["k" .. i] = i
end
print(t["k1000000"])
