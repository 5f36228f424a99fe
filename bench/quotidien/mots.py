# Compte 10^6 mots (5 000 distincts, tirés par un générateur congruentiel)
# dans un dictionnaire.
def compter_mots(n):
    mots = ["mot" + str(i) for i in range(1, 5001)]
    compte = {}
    distincts = 0
    x = 42
    for _ in range(n):
        x = (x * 1103515245 + 12345) % 2147483648
        m = mots[x % 5000]
        if m not in compte:
            compte[m] = 1
            distincts += 1
        else:
            compte[m] += 1
    return str(distincts) + " " + str(compte["mot1"]) + " " + str(compte["mot5000"])


print(compter_mots(1000000))
