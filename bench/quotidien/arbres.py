# Arbres binaires de profondeur 4 à 14 : récursion et allocation.
def faire(p):
    if p == 0:
        return {}
    return {"g": faire(p - 1), "d": faire(p - 1)}


def verifier(a):
    if "g" not in a:
        return 1
    return 1 + verifier(a["g"]) + verifier(a["d"])


def arbres(max_):
    longue = faire(max_)
    total = 0
    p = 4
    while p <= max_:
        iterations = 2 ** (max_ - p + 4)
        for _ in range(iterations):
            total += verifier(faire(p))
        p += 2
    return str(total) + " " + str(verifier(longue))


print(arbres(14))
