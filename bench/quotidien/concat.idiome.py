# Le jumeau idiomatique de concat.py : s += ..., que CPython étend sur place.
def construire(n):
    s = ""
    for i in range(1, n + 1):
        s += str(i) + ","
    return str(len(s)) + " " + s[-7:]


print(construire(20000))
