# Le jumeau idiomatique de globale.py : la boucle dans une fonction, comme
# l'écrivent les utilisateurs de Python (des variables locales).
def main():
    total = 0
    for i in range(1, 30000001):
        total += i
    print(total)


main()
