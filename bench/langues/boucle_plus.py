# Boucle « for » de 3 * 10^7 pas qui additionne dans une variable locale
# par s = s + i.
def somme(n):
    s = 0
    for i in range(1, n + 1):
        s = s + i
    return s


print(somme(30000000))
