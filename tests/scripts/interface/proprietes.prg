&& Propriétés des contrôles avant et après leur placement, erreurs des
&& méthodes communes et des propriétés, mots inconnus et égalité.
procedure essai(ev)
finprocedure

? interface.fenetres(), interface.sep = car(9), longueur(interface.sep)
fen = interface.fenetre("Propriétés")
? fen.texte, fen.largeur >= 0, fen.famille, fen.genre
s = interface.saisie({texte = "a", indication = "vide"})
s.valeur = "avant"
e = interface.etiquette("libellé")
e.texte = "jamais"
s.titre = "non plus"
? s.valeur, e.texte, s.genre
fen:ajouter(s, e)
? s.valeur, e.texte, s.genre, e.genre
e.texte = "après"
? e.texte, e.TEXTE, e.Texte, e["texte"], e[3]
? e.ajouter = nul, e["ajouter"]
c = interface.colonne()
r = interface.rangee()
? c.famille, r.famille, interface.superconteneur().famille
? c = r, c = c
fen:ajouter(c, r)
? c = r, c = c
b1 = interface.bouton()
? b1.texte, b1.valeur
essayer
 b1:ajouter(3)
capturer err
 ? err
finessayer
essayer
 b1.focus()
capturer err
 ? err
finessayer
essayer
 fen:ajouter(b1, 3)
capturer err
 ? err
finessayer
? b1.genre
essayer
 b1:ajouter(interface.bouton())
capturer err
 ? err
finessayer
essayer
 c:ajouter(fen)
capturer err
 ? err
finessayer
essayer
 fen:detruire()
capturer err
 ? err
finessayer
essayer
 b1.surclic = 5
capturer err
 ? err
finessayer
essayer
 b1.inconnu = 1
capturer err
 ? err
finessayer
essayer
 b1.marge = 4
capturer err
 ? err
finessayer
essayer
 fen.ancrage = "haut"
capturer err
 ? err
finessayer
essayer
 b1.largeur = {}
capturer err
 ? err
finessayer
essayer
 b1.fond = 3
capturer err
 ? err
finessayer
b1.fond = "pas une couleur"
b1.theme = "linux"
fen.theme = "linux"
essayer
 interface.paletteetat(1)
capturer err
 ? err
finessayer
b1.largeur = "120"
b1.largeurfixe = 80
c.colonnes = 2.9
b1.etat = "LectureSeule"
? b1.etat, b1.actif
b1.actif = vrai
? b1.etat, b1.actif
b1.surclic = @essai
? b1.SURCLIC = @essai, b1.surautre
b1.surclic = nul
? b1.surclic
? b1.inconnu
essayer
 c:detruire()
capturer err
 ? err
finessayer
essayer
 c:detruire()
capturer err
 ? err
finessayer
? r:ajouter(), fen:ajouter(interface.etiquette("x"), interface.etiquette("y")).texte
fen:fermer()
? interface.fenetres()
fen:fermer()
