-- 10^6 clefs entières paires : la partie de hachage.
local t = {}
for i = 1, 1000000 do
  t[i * 2] = i
end
print(t[2000000])
