&& 200 000 fiches triées par trier(t, @avant) sur le montant, puis l'id.
fonction avant(a, b)
 si a.montant <> b.montant
  retourner a.montant < b.montant
 finsi
 retourner a.id < b.id
finfonction

fonction trierFiches(n)
 local t = {}
 local x = 42
 pour i = 1 a n
  x = (x * 1103515245 + 12345) % 2147483648
  t[i] = {id = i, montant = x % 100000}
 finpour
 trier(t, @avant)
 retourner chaine(t[1].id) + ' ' + t[n / 2].id + ' ' + t[n].id
finfonction

? trierFiches(200000)
