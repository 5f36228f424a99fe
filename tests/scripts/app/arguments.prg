&& Every argument reaches the script unchanged, dashes included.
parametres a, b, c, d, e
? "[" + a + "]"
? "[" + b + "]"
? "[" + c + "]"
? "[" + d + "]"
? e = nul
