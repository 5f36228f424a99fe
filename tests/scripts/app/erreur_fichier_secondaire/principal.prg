? "jamais"
