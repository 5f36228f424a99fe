# La boucle de 3 * 10^7 pas écrite au niveau du module : des variables
# globales.
total = 0
for i in range(1, 30000001):
    total += i
print(total)
