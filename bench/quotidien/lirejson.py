# json.load d'un document de 20 Mo (donnees.json, fait par generer.py).
import json

with open("donnees.json", encoding="utf-8") as f:
    d = json.load(f)
total = 0
actifs = 0
for r in d:
    total += r["montant"]
    if r["actif"]:
        actifs += 1
print(str(len(d)) + " " + str(total) + " " + str(actifs) + " " + d[-1]["nom"] + " " + str(d[-1]["notes"][2]))
