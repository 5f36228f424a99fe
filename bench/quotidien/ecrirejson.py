# json.dumps d'une liste de 160 000 fiches (environ 18 Mo de texte), trois
# fois, sans espaces comme les deux autres. Avec PREPARATION_SEULE dans
# l'environnement, les fiches faites seulement.
import json
import os


def fiches(n):
    villes = ["Paris", "Lyon", "Nice", "Lille", "Nantes", "Brest", "Dijon"]
    t = []
    x = 42
    for i in range(1, n + 1):
        x = (x * 1103515245 + 12345) % 2147483648
        t.append({"id": i, "nom": "client" + str(x % 100000), "ville": villes[x % 7], "montant": x % 100000,
                  "taux": ((x % 1000) * 2 + 1) / 8, "actif": x % 3 == 0, "notes": [x % 7, x % 11, x % 13]})
    return t


d = fiches(160000)
if os.environ.get("PREPARATION_SEULE"):
    print("preparation")
else:
    total = 0
    for _ in range(3):
        s = json.dumps(d, separators=(",", ":"))
        total += len(s)
    print(str(total) + " " + str(len(s)))
