&& Les événements d'un programme arrivent dans l'ordre où ils ont eu lieu :
&& 200 caractères tapés vite donnent chaque préfixe du texte, dans l'ordre,
&& à surchangement, et les codes des touches dans l'ordre à surtouchebas ;
&& de même d'une fenêtre à l'autre du même programme.
lettres = "abcdefghijklmnopqrstuvwxyz"
attendu = ""
pour i = 1 a 8
 attendu = attendu + lettres
finpour
attendu = gauche(attendu, 200)
textes = 0
desordres = 0
touches = ""
deux = ""

procedure change(ev)
 textes = textes + 1
 si ev.texte <> gauche(attendu, textes)
  desordres = desordres + 1
 finsi
 bilan()
finprocedure

procedure touche(ev)
 touches = touches + car(ev.touche)
 bilan()
finprocedure

procedure bilan()
 si textes = 200 et longueur(touches) = 200
  ? "préfixes dans l'ordre", desordres = 0
  ? "touches dans l'ordre", touches = attendu
  ? "champ", s.valeur = attendu
  textes = 0
 finsi
finprocedure

procedure autre(ev)
 deux = deux + car(ev.touche)
 si longueur(deux) = 60
  ? "deux fenêtres", deux
 finsi
finprocedure

fen = interface.fenetre({titre = "ordre", largeur = 300, hauteur = 80})
s = interface.saisie("")
s.surchangement = @change
s.surtouchebas = @touche
fen:ajouter(s)
f1 = interface.fenetre({titre = "ordre un", largeur = 300, hauteur = 80})
s1 = interface.saisie("")
s1.surtouchebas = @autre
f1:ajouter(s1)
f2 = interface.fenetre({titre = "ordre deux", largeur = 300, hauteur = 80})
s2 = interface.saisie("")
s2.surtouchebas = @autre
f2:ajouter(s2)
s:focus()
s1:focus()
s2:focus()
? "prêt"
interface.executer()
? "fin"
