# 100 000 insertions avec paramètres dans une transaction, une instruction
# par ligne comme un programme les écrit (pas executemany).
import sqlite3

db = sqlite3.connect(":memory:")
cur = db.cursor()
cur.execute("create table t(id integer primary key, nom text, montant integer)")
cur.execute("begin")
for i in range(100000):
    cur.execute("insert into t values (?, ?, ?)", (i, "nom" + str(i), i % 1000))
cur.execute("commit")
n, s = cur.execute("select count(*) as n, sum(montant) as s from t").fetchone()
print(str(n) + " " + str(s))
