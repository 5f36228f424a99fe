# csv.DictReader de 200 000 lignes sous un en-tête (donnees.csv, fait par
# generer.py), les valeurs gardées en texte.
import csv

with open("donnees.csv", encoding="utf-8", newline="") as f:
    t = list(csv.DictReader(f))
total = 0
for r in t:
    total += int(r["montant"])
print(str(len(t)) + " " + str(total) + " " + t[-1]["nom"] + " " + t[-1]["commentaire"])
