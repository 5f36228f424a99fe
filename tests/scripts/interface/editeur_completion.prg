&& Des mots complets tapés dans l'éditeur, chacun suivi d'Entrée : la liste
&& de complétion ouverte ne les remplace pas par un mot plus long
&& (« sinon » ne devient pas « sinonsi »), Entrée coupe la ligne.
fen = interface.fenetre({titre = "r01", largeur = 700, hauteur = 300, disposition = "bordure"})
ed = interface.editeur({minicarte = faux})
fen:ajouter(ed)
ed:nouveau("essai")
procedure fin(ev)
  ? "[" .. ed:texte() .. "]"
finprocedure
fen.surfermeture = @fin
interface.executer()
