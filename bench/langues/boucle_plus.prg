&& Boucle « pour » de 3 * 10^7 pas qui additionne dans une variable locale
&& par s = s + i (l'affectation, pas +=).
fonction somme(n)
 local s = 0
 pour i = 1 a n
  s = s + i
 finpour
 retourner s
finfonction

? somme(30000000)
