&& Without arguments the script receives none.
parametres a
? a = nul
