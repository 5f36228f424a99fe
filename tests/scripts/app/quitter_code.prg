&& systeme.quitter ends the program with its code and writes nothing.
? "avant"
systeme.quitter(3)
? "jamais"
