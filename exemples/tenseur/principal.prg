&& L'apprentissage en miniature : une couche linéaire apprend y = 2x + 1 à
&& partir de 32 points, par descente de gradient (erreur quadratique moyenne,
&& rétropropagation, optimiseur SGD). On affiche la perte qui baisse, puis
&& le poids et le biais appris.

xs = {}
ys = {}
pour i = 0 a 31
 x = i / 16 - 1
 xs[#xs + 1] = x
 ys[#ys + 1] = 2 * x + 1
finpour
x = tenseur.depuis(xs, {32, 1})
y = tenseur.depuis(ys, {32, 1})

&& Les deux paramètres à apprendre, partis loin de la solution.
poids = tenseur.parametre({1, 1}, 0.1, "poids")
biais = tenseur.zeros({1}, vrai, "biais")
optimiseur = tenseur.sgd({poids, biais}, {lr = 0.1})

pour etape = 1 a 400
 prediction = tenseur.lineaire(x, poids, biais)
 perte = tenseur.mse(prediction, y)
 optimiseur:zerograd()
 perte:retropropager()
 optimiseur:etape()
 si etape = 1 ou mod(etape, 100) = 0
  ? "étape", etape, "perte", chaine(perte:valeur(), 0, 6)
 finsi
finpour

? "poids appris :", chaine(poids:valeur(), 0, 3), "(attendu 2)"
? "biais appris :", chaine(biais:valeur(), 0, 3), "(attendu 1)"
? "prédiction pour x = 3 :", chaine(3 * poids:valeur() + biais:valeur(), 0, 3)
