# Un texte fait pièce à pièce : s = s + str(i) + ',' 20 000 fois.
def construire(n):
    s = ""
    for i in range(1, n + 1):
        s = s + str(i) + ","
    return str(len(s)) + " " + s[-7:]


print(construire(20000))
