# Trie une liste de 10^6 nombres pseudo-aléatoires (générateur congruentiel,
# le même dans les trois langages).
def trier_nombres(n):
    t = []
    x = 42
    for _ in range(n):
        x = (x * 1103515245 + 12345) % 2147483648
        t.append(x)
    t.sort()
    return str(t[0]) + " " + str(t[n // 2 - 1]) + " " + str(t[n - 1])


print(trier_nombres(1000000))
