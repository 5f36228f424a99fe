# 300 000 fiches {id, nom, montant} dans une liste de dictionnaires :
# 5 passes de lecture, 1 passe d'écriture.
def fiches(n):
    t = []
    for i in range(1, n + 1):
        t.append({"id": i, "nom": "client" + str(i % 1000), "montant": (i * 7) % 1000})
    total = 0
    for passe in range(5):
        for i in range(n):
            total += t[i]["montant"]
    for i in range(n):
        t[i]["montant"] = t[i]["montant"] + 1
    return str(total) + " " + t[n - 1]["nom"] + " " + str(t[n - 1]["montant"])


print(fiches(300000))
