&& Boucle « pour » de 3 * 10^7 pas qui additionne dans une variable globale
&& par s = s + i, au niveau du programme.
s = 0
pour i = 1 a 30000000
 s = s + i
finpour
? s
