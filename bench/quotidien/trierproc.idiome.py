# Le jumeau idiomatique de trierproc.py : le tri par clef (montant, id).
def trier_fiches(n):
    t = []
    x = 42
    for i in range(1, n + 1):
        x = (x * 1103515245 + 12345) % 2147483648
        t.append({"id": i, "montant": x % 100000})
    t.sort(key=lambda f: (f["montant"], f["id"]))
    return str(t[0]["id"]) + " " + str(t[n // 2 - 1]["id"]) + " " + str(t[n - 1]["id"])


print(trier_fiches(200000))
