&& Arbres, barres de menus, cases à cocher, boutons radio et onglets : les
&& formes de chemin, les lignes visibles, les options par numéro.
fen = interface.fenetre({titre = "arbres"})
a = interface.arbre()
a:ajouter("avant")
? a:nombre(), a:estdeplie("avant")
k = interface.cases("un", "deux")
r = interface.radio("a", "b")
mb = interface.barremenu()
o = interface.onglets()
p1 = o:ajouterpage("Première")
p2 = o:ajouterpage("Seconde", "horizontal")
p1:ajouter(interface.etiquette("sur la page"))
fen:ajouter(mb, o, a, k, r)
&& Le nœud donné avant le placement est resté ; la suite part d'un arbre vide.
? "placé", a:nombre()
a:vider()
? p1.famille, p1.genre, o.genre, mb.genre, a.genre, p2.texte
a:ajouter("A/B")
? a:nombre(), a:estdeplie("A")
a:deplier("A")
? a:nombre(), a:estdeplie("A")
a:ajouter("A", "C")
a:ajouter({"A", "C", "D"})
a:ajouter("A" .. interface.sep .. "E")
? a:nombre()
a:replier("A")
? a:nombre(), a:estdeplie("A/C")
a:selectionner("A/C/D")
? a:estdeplie("A"), a:estdeplie("A", "C"), a:nombre()
a:supprimer("A/C")
? a:nombre()
a:supprimer("X/Y")
a:deplier("X")
? a:estdeplie("X"), a:nombre()
a:ajouter("/")
? a:nombre()
a:vider()
? a:nombre()
mb:ajouter("Fichier", "Ouvrir")
mb:ajouter("Fichier/Ouvrir")
mb:ajouter({"Fichier", "Exporter", "PDF"})
mb:ajouter("Aide")
&& Cases : coche sans argument lit la première.
? k:coche(), k:coche(2), k:coche(0), k:coche(3), k.valeur
k:cocher(2)
k:cocher(1, vrai)
? k:coche(), k:coche(2), k.valeur
k:cocher(2, faux)
k:cocher(9)
k:ajouteroption("trois")
k:cocher(3, nul)
? k:coche(2), k:coche(3), k.valeur
r:ajouteroption("c")
? r.valeur
essayer
 k:cocher()
capturer err
 ? err
finessayer
essayer
 r:ajouteroption()
capturer err
 ? err
finessayer
essayer
 o:ajouterpage()
capturer err
 ? err
finessayer
fen:fermer()
