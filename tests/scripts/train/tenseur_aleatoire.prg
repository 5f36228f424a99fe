&& The package generator of a fresh interpreter starts from its fixed seed:
&& the first normal draws are always the same.
? tenseur.aleatoire({4})
