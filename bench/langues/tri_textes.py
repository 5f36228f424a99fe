# Trie une liste de 200 000 textes pseudo-aléatoires (générateur
# congruentiel, le même dans les trois langages).
def trier_textes(n):
    t = []
    x = 42
    for _ in range(n):
        x = (x * 1103515245 + 12345) % 2147483648
        t.append("cle" + str(x))
    t = sorted(t)
    return t[0] + " " + t[n // 2 - 1] + " " + t[n - 1]


print(trier_textes(200000))
