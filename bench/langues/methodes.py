# 3 * 10^6 appels de méthode trouvée par la classe.
class Compteur:
    def __init__(self):
        self.total = 0

    def avancer(self, pas):
        self.total += pas


def mesurer(n):
    c = Compteur()
    for i in range(1, n + 1):
        c.avancer(i)
    return c.total


print(mesurer(3000000))
