#!/usr/bin/env python3
"""Writes the data files the everyday programs read, in the folder given
(default: the current one): donnees.json (an array of about 20 MB of
records) and donnees.csv (200,000 rows under a header). The contents are
fixed (a congruential generator), so the three languages' answers can be
compared from one run to the next."""
import json
import os
import sys


def records(n):
    x = 42
    villes = ["Paris", "Lyon", "Nice", "Lille", "Nantes", "Brest", "Dijon"]
    for i in range(1, n + 1):
        x = (x * 1103515245 + 12345) % 2147483648
        yield {
            "id": i,
            "nom": "client" + str(x % 100000),
            "ville": villes[x % len(villes)],
            "montant": x % 100000,
            "taux": (x % 1000) / 8,
            "actif": x % 3 == 0,
            "notes": [x % 7, x % 11, x % 13],
        }


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "donnees.json"), "w", encoding="utf-8") as f:
        json.dump(list(records(160000)), f, separators=(", ", ": "))
    with open(os.path.join(folder, "donnees.csv"), "w", encoding="utf-8", newline="") as f:
        f.write("id,nom,ville,montant,commentaire\n")
        for r in records(200000):
            f.write(f'{r["id"]},{r["nom"]},{r["ville"]},{r["montant"]},"note {r["notes"][0]}, ok"\n')


if __name__ == "__main__":
    main()
