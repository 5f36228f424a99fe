# 10 000 lectures d'une ligne par sa clé, dans une table de 100 000 lignes.
# Avec PREPARATION_SEULE dans l'environnement, la table remplie seulement.
import os
import sqlite3

db = sqlite3.connect(":memory:")
cur = db.cursor()
cur.execute("create table t(id integer primary key, nom text, montant integer)")
cur.execute("with recursive r(i) as (select 0 union all select i + 1 from r where i < 99999) "
            "insert into t select i, 'nom' || i, i % 1000 from r")
if os.environ.get("PREPARATION_SEULE"):
    print("preparation")
else:
    trouves = 0
    somme = 0
    x = 42
    for _ in range(10000):
        x = (x * 1103515245 + 12345) % 2147483648
        row = cur.execute("select nom, montant from t where id = ?", (x % 110000,)).fetchone()
        if row is not None:
            trouves += 1
            somme += row[1]
    print(str(trouves) + " " + str(somme))
