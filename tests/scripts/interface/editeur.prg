&& L'éditeur de code dans trois fenêtres : un programme de 200 lignes en
&& thème sombre et en thème clair, et l'écran d'accueil sans document.
&& « valeur » rend le texte donné (tabulations en deux espaces) ; une taille
&& de police absurde (accueil) est ramenée dans les bornes.
texte = "&&& Commandes du jour\n"
pour i = 1 a 18
 texte = texte .. "procedure traiter" .. i .. "(commande)\n"
 texte = texte .. "\tsi commande.etat = \"ouverte\"\n"
 texte = texte .. "\t\tpour j = 1 a longueur(commande.lignes)\n"
 texte = texte .. "\t\t\ttotal = total + commande.lignes[j].prix * 1.2\n"
 texte = texte .. "\t\tfinpour\n"
 texte = texte .. "\tsinon\n"
 texte = texte .. "\t\t? \"fermée : \", commande.numero\n"
 texte = texte .. "\tfinsi\n"
 texte = texte .. "finprocedure\n"
 texte = texte .. "\n"
 texte = texte .. "&& fin du traitement " .. i .. "\n"
finpour

sombre = interface.fenetre({titre = "editeur sombre", largeur = 900, hauteur = 560, disposition = "bordure", theme = "linux", sombre = vrai})
clair = interface.fenetre({titre = "editeur clair", largeur = 900, hauteur = 560, disposition = "bordure", theme = "linux"})
accueil = interface.fenetre({titre = "editeur accueil", largeur = 700, hauteur = 400, disposition = "bordure", theme = "linux", sombre = vrai})
e1 = interface.editeur()
e2 = interface.editeur({minicarte = faux, taille = 13})
e3 = interface.editeur({taille = 1000000})
sombre:ajouter(e1)
clair:ajouter(e2)
accueil:ajouter(e3)
e1.valeur = texte
e2.valeur = texte
attendu = remplacertexte(texte, "\t", "  ")
? e1.valeur = attendu, longueur(e2.valeur), e3.valeur = ""
? "prêt"
interface.executer()
? "fin"
