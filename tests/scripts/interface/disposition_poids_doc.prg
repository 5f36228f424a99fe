&& Une visionneuse PDF et une vue Markdown côte à côte, de même poids, dans
&& une fenêtre de 900 points : chacune garde d'abord sa taille naturelle
&& (800 et 220 points), le poids ne partage que ce qui reste. Ici il ne reste
&& rien : la visionneuse prend presque toute la largeur et la vue Markdown
&& déborde. Avec largeurfixe = 1, la taille naturelle ne compte plus et
&& les poids partagent toute la largeur.
procedure ouverte(ev)
 n = 0
 tantque vue.largeur = 0 et n < 400  && le premier placement
  systeme.attendre(0.05)
  n = n + 1
 fintantque
 ? "naturelles :", vue.largeur, texte.largeur
 vue.largeurfixe = 1
 texte.largeurfixe = 1
 n = 0
 tantque vue.largeur = 800 et n < 400  && le placement suivant
  systeme.attendre(0.05)
  n = n + 1
 fintantque
 ? "partagées :", vue.largeur, texte.largeur
 interface.quitter()
finprocedure

fen = interface.fenetre({titre = "poids", largeur = 900, hauteur = 300, disposition = "horizontal"})
vue = interface.pdf()
texte = interface.markdown("# Notes")
vue.poids = 1
texte.poids = 1
fen:ajouter(vue, texte)
fen.surouverture = @ouverte
interface.executer()
