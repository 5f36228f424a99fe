&& Appelée depuis le fichier principal, avant la boucle d'interface, une
&& boîte de dialogue ne peut pas attendre l'utilisateur : elle écrit
&& l'avertissement « kbgui: » et rend aussitôt sa valeur par défaut. Les
&& arguments sont lus avant : une erreur d'argument ne montre rien.
procedure p()
finprocedure

? "alerte", interface.alerte(12, "STOP", "") = nul
? "confirmer", interface.confirmer("Sûr ?")
? "demander", interface.demander("Nom ?", "Anne"), interface.demander("Âge ?", 42)
? "demander sans défaut", longueur(interface.demander("Nom ?"))
? "ouvrir", interface.ouvrirfichier("pas une table") = nul
? "enregistrer", interface.enregistrerfichier({nom = "a.txt", titre = "ignoré"}) = nul
? "rechercher", interface.rechercher({texte = "chat", remplacer = vrai}) = nul
? "couleur", interface.couleur("#00ff00") = nul
? "police", interface.police() = nul
essayer
 interface.alerte("x", @p)
capturer err
 ? err
finessayer
essayer
 interface.confirmer("x", @p)
capturer err
 ? err
finessayer
essayer
 interface.demander("x", @p)
capturer err
 ? err
finessayer
essayer
 interface.couleur(@p)
capturer err
 ? err
finessayer
essayer
 interface.police("DejaVuSans", "grand")
capturer err
 ? err
finessayer
essayer
 interface.police(@p)
capturer err
 ? err
finessayer
