# 10^6 lectures d'un octet de bytearray et 10^6 lectures de memoryview.nbytes,
# le pendant de img:pixel(x, y) et img.largeur.
def mesurer(n):
    octets = bytearray(12288)
    vue = memoryview(octets)
    vus = 0
    somme = 0
    for i in range(1, n + 1):
        if octets[i % 12288] is not None:
            vus += 1
        somme += vue.nbytes
    return vus + somme


print(mesurer(1000000))
