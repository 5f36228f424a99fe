# Texte : des lignes faites par concaténation dans une boucle, jointes,
# redécoupées en mots, puis les mots comptés dans un dictionnaire.
def compter(n):
    lignes = []
    for i in range(1, n + 1):
        ligne = ""
        for j in range(1, 11):
            ligne = ligne + "mot" + str((i * j) % 997) + " "
        lignes.append(ligne)
    compte = {}
    distincts = 0
    for m in "".join(lignes).split(" "):
        if m != "":
            if m not in compte:
                compte[m] = 1
                distincts += 1
            else:
                compte[m] += 1
    return str(distincts) + " " + str(compte["mot0"]) + " " + str(compte["mot996"])


print(compter(100000))
