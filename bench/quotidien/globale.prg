&& La boucle de 3 * 10^7 pas écrite au niveau principal : des variables
&& globales.
total = 0
pour i = 1 a 30000000
 total += i
finpour
? total
