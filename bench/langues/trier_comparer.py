# Trie avec une fonction de comparaison 200 000 enregistrements {cle, rang}
# sur leur clef pseudo-aléatoire (générateur congruentiel, le même dans les
# trois langages).
from functools import cmp_to_key


def avant(a, b):
    return -1 if a["cle"] < b["cle"] else (1 if b["cle"] < a["cle"] else 0)


def trier_enregistrements(n):
    t = []
    x = 42
    for i in range(1, n + 1):
        x = (x * 1103515245 + 12345) % 2147483648
        t.append({"cle": x, "rang": i})
    t.sort(key=cmp_to_key(avant))
    return str(t[0]["cle"]) + " " + str(t[n // 2 - 1]["cle"]) + " " + str(t[n - 1]["cle"])


print(trier_enregistrements(200000))
