&& Every refusal of the package, one line each: the call's text, then its
&& result's shape or its message.
procedure essai(titre, f, a, b, c, d)
  essayer
    local r = f(a, b, c, d)
    ? titre, "->", r
  capturer e
    ? titre, "!", e
  finessayer
finprocedure
fonction t(forme, gradient)
  retourner tenseur.plein(forme, 0.5, gradient)
finfonction
fonction rendnombre()
  retourner 3
finfonction
fonction rendrien()
finfonction
fonction rendzero()
  retourner tenseur.somme(tenseur.plein({2}, 1))
finfonction
p = tenseur.parametre({2, 3})

essai("depuis 6 {2,3}", tenseur.depuis, {1, 2, 3, 4, 5, 6}, {2, 3})
essai("depuis 3", tenseur.depuis, {1, 2, 3})
essai("depuis 3 {2,2}", tenseur.depuis, {1, 2, 3}, {2, 2})
essai("depuis {}", tenseur.depuis, {})
essai("depuis {} {0}", tenseur.depuis, {}, {0})
essai("depuis 0.1", tenseur.depuis, 0.1)
essai("depuis texte", tenseur.depuis, {1, "a"})
essai("depuis logique", tenseur.depuis, vrai)
essai("depuis forme {}", tenseur.depuis, {1}, {})
essai("plein {-1}", tenseur.plein, {-1})
essai("zeros {2,2}", tenseur.zeros, {2, 2})
essai("scalaire texte", tenseur.scalaire, "x")
? tenseur.depuis(0.1):valeur() == 0.1, tenseur.scalaire(2.5):forme()[1]
? tenseur.aleatoire({2}).gradientrequis, tenseur.aleatoire({2}, 1, faux).gradientrequis
? tenseur.parametre({2}).gradientrequis, tenseur.zeros({2}).gradientrequis
essai("lineaire {4,3}.{5,2}", tenseur.lineaire, t({4, 3}), t({5, 2}))
essai("lineaire {4,3}.{3}", tenseur.lineaire, t({4, 3}), t({3}))
essai("lineaire biais {4}", tenseur.lineaire, t({4, 3}), t({5, 3}), t({4}))
essai("lineaire {4,3}.{5,3}", tenseur.lineaire, t({4, 3}), t({5, 3}))
essai("lineaire biais {5}", tenseur.lineaire, t({4, 3}), t({5, 3}), t({5}))
essai("lineaire sans w", tenseur.lineaire, t({4, 3}))
essai("lineaire biais 7", tenseur.lineaire, t({4, 3}), t({5, 3}), 7)
essai("produit {2,3}.{2,3}", tenseur.produit, t({2, 3}), t({2, 3}))
essai("produit {2,3}.{3,4}", tenseur.produit, t({2, 3}), t({3, 4}))
essai("echelle", tenseur.echelle, t({2}), "x")
essai("mse {2,2} {4}", tenseur.mse, t({2, 2}), t({4}))
essai("mse {2,2} {3}", tenseur.mse, t({2, 2}), t({3}))
essai("ec {0}", tenseur.entropiecroisee, t({2, 3}), {0})
essai("ec {0,3}", tenseur.entropiecroisee, t({2, 3}), {0, 3})
essai("ec {-1,2}", tenseur.entropiecroisee, t({2, 3}), {-1, 2})
essai("ec {0.5,1}", tenseur.entropiecroisee, t({2, 3}), {0.5, 1})
essai("concatener", tenseur.concatener, t({2, 3}), t({3, 3}))
essai("concatener ok", tenseur.concatener, t({2, 3}), t({2, 1}))
essai("decrochage 0", tenseur.decrochage, t({2}), 0)
essai("somme nombre", tenseur.somme, 3)
essai("relu", tenseur.relu, t({2, 2}))
essai("softmax", tenseur.softmax, t({2, 2}))
essai("vg nombre", tenseur.verifiergradient, @rendnombre, p)
essai("vg rien", tenseur.verifiergradient, @rendrien, p)
essai("vg sans gradient", tenseur.verifiergradient, @rendzero, p)
essai("vg vide", tenseur.verifiergradient, @rendzero, tenseur.depuis({}))
essai("vg pas proc", tenseur.verifiergradient, 5, p)
essai("operation 3 {2,2}", tenseur.operation, {p}, {1, 2, 3}, {2, 2})
essai("operation liste", tenseur.operation, {p, 3}, {1})
essai("gradientrequis nul", tenseur.gradientrequis, nul)
essai("gradientrequis liste", tenseur.gradientrequis, {3})
essai("sgd liste", tenseur.sgd, {p, "x"})
essai("lrcosinus", tenseur.lrcosinus, 1, 2, "x")
essai("graine", tenseur.graine, "x")
essai("sansgradient", tenseur.sansgradient, 3)
