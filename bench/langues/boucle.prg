&& Boucle « pour » de 3 * 10^7 pas qui additionne dans une variable locale.
fonction somme(n)
 local total = 0
 pour i = 1 a n
  total += i
 finpour
 retourner total
finfonction

? somme(30000000)
