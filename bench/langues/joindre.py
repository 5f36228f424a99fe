# Construit une liste de 10^6 textes puis les joint en un seul texte.
def construire(n):
    t = []
    for i in range(1, n + 1):
        t.append("n" + str(i))
    return ",".join(t)


print(len(construire(1000000)))
