&& A negative exit code is passed on as it is: the system keeps its low
&& 8 bits (255 for -1), and nothing is written.
? "avant"
systeme.quitter(-1)
? "jamais"
