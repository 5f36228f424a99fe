# 10 000 recherches dans une table SQLite de 100 000 lignes indexée par nom.
import sqlite3

db = sqlite3.connect(":memory:")
db.execute("create table clients(id integer primary key, nom varchar, montant integer)")
db.executemany("insert into clients values (?, ?, ?)",
               ((i, "client" + str((i * 7919) % 100000), i % 1000) for i in range(100000)))
db.execute("create index clients_nom on clients(nom)")
trouves = 0
somme = 0
x = 42
for _ in range(10000):
    x = (x * 1103515245 + 12345) % 2147483648
    row = db.execute("select id from clients where nom = ? order by nom limit 1",
                     ("client" + str(x % 110000),)).fetchone()
    if row is not None:
        trouves += 1
        somme += row[0]
print(str(trouves) + " " + str(somme))
