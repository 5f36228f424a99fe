# 200 000 fiches triées avec une fonction de comparaison sur le montant,
# puis l'id.
import functools


def avant(a, b):
    if a["montant"] != b["montant"]:
        return -1 if a["montant"] < b["montant"] else 1
    return -1 if a["id"] < b["id"] else (1 if a["id"] > b["id"] else 0)


def trier_fiches(n):
    t = []
    x = 42
    for i in range(1, n + 1):
        x = (x * 1103515245 + 12345) % 2147483648
        t.append({"id": i, "montant": x % 100000})
    t.sort(key=functools.cmp_to_key(avant))
    return str(t[0]["id"]) + " " + str(t[n // 2 - 1]["id"]) + " " + str(t[n - 1]["id"])


print(trier_fiches(200000))
