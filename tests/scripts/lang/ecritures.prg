&& Écritures indexées : partie tableau, partie hachage, __newindex, concaténations.
journal = {}
procedure note(t, k, v)
 ? 'newindex', k, v
 ecrirebrut(t, k, v)
finprocedure

t = {10, 20}
fixermetatable t, {__newindex = @note}
t[1] = 11
t[3] = 30
t[2] = 21
? t[1], t[2], t[3]

u = {}
u[3] = 'c'
u[2] = 'b'
u[1] = 'a'
u[0] = 'zero'
u[-1] = 'moins'
u[2.0] = 'B'
? #u, u[1], u[2], u[3], u[0], u[-1]

procedure cent(t, k)
 retourner 100
finprocedure
compte = {n = 1}
compte.n += 2
compte.n -= 5
? compte.n
defauts = {}
fixermetatable defauts, {__index = @cent}
defauts.total += 1
? defauts.total, lirebrut(defauts, 'TOTAL')

? 'a' + nul, 'b' + vrai, 'c' + 1.5, 'd' + 2, 'e' + 'f'
essayer
 x = {} + 'texte'
capturer e
 ? e
finessayer
