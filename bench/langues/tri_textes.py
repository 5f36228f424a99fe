# Trie une liste de 200 000 textes pseudo-aléatoires (générateur
# congruentiel, le même dans les trois langages). Avec PREPARATION_SEULE
# dans l'environnement, la liste faite seulement.
import os


def trier_textes(n):
    t = []
    x = 42
    for _ in range(n):
        x = (x * 1103515245 + 12345) % 2147483648
        t.append("cle" + str(x))
    if os.environ.get("PREPARATION_SEULE"):
        return "preparation"
    t = sorted(t)
    return t[0] + " " + t[n // 2 - 1] + " " + t[n - 1]


print(trier_textes(200000))
