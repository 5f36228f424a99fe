&& Des fenêtres plus grandes que ce que le rendu peut prendre sont ramenées
&& à sa taille au lieu de faire tomber le programme ; le programme lit la
&& taille appliquée.
procedure ouverte(ev)
 n = n + 1
 si n = 3
  pour chaque f dans {f1, f2, f3}
   ? f.titre, f.largeur, f.hauteur
  finpour
  interface.quitter()
 finsi
finprocedure

n = 0
f1 = interface.fenetre({titre = "g32768", largeur = 32768, hauteur = 32768})
f2 = interface.fenetre({titre = "g100000", largeur = 100000, hauteur = 100000})
f3 = interface.fenetre({titre = "g10e12", largeur = 1000000000000, hauteur = 300})
f1.surouverture = @ouverte
f2.surouverture = @ouverte
f3.surouverture = @ouverte
interface.executer()
? "fin"
