&& Constructeurs des listes, tableaux, arbres, menus, onglets, séparateur,
&& cadre, contrôles de plage, image et code-barres : famille, genre,
&& valeurs de départ.
fen = interface.fenetre("constructeurs")
tous = {interface.liste(), interface.liste(vrai), interface.combo({"Lyon", 2}), interface.tableau(), interface.arbre(), interface.barremenu(), interface.onglets(), interface.separateur(), interface.cadre("Titre", "horizontal"), interface.jauge(), interface.curseur(), interface.plage(), interface.ascenseur(), interface.notation(), interface.image(), interface.codebarre("abc-1")}
pour chaque c dans tous
 fen:ajouter(c)
 ? c.famille, c.genre, c.valeur, c.min, c.max
finpour
&& La liste déroulante commence sur son premier élément ; le cadre porte
&& son titre ; le code-barres garde son texte en capitales.
? tous[3]:element(tous[3]:selection()), tous[9].texte, tous[16].texte
procedure rien()
finprocedure
essayer
 interface.cadre(@rien)
capturer err
 ? err
finessayer
fen:fermer()
