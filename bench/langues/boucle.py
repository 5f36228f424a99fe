# Boucle « for » de 3 * 10^7 pas qui additionne dans une variable locale.
def somme(n):
    total = 0
    for i in range(1, n + 1):
        total += i
    return total


print(somme(30000000))
