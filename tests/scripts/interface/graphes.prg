&& Graphe, calendrier, kanban, mosaïque, Gantt et panneau défilant placés
&& dans deux fenêtres ; le panneau défile au clic, une fois mis en page.
procedure defiler(ev)
 p:defilera(-10, -10)
 p:defilerde(0, 1e9)
 p:rendrevisible(premier)
 p:defilerde(0, 60)
 ? "défilé"
finprocedure

fen = interface.fenetre({titre = "graphes", largeur = 1000, hauteur = 560, disposition = "grille"})
vues = interface.fenetre({titre = "vues", largeur = 1000, hauteur = 460, disposition = "grille"})
g = interface.graphe("colonnes", "Ventes")
l = interface.graphe("LIGNES", "Courbe")
c = interface.calendrier("20240315")
k = interface.kanban()
m = interface.mosaique()
t = interface.gantt()
p = interface.panneau({disposition = "vertical"})
p.hauteurfixe = 150
&& Hors fenêtre, ce qui est donné est gardé et montré une fois placé : la
&& première liste du kanban, la première tâche, une donnée du graphe.
? "avant", k:ajouterliste("À faire"), t:ajoutertache("Étude", 0, 3, 1), g:ajouterdonnee(1, 1, 10)
fen:ajouter(g, l, c, k)
vues:ajouter(m, t, p)
pour i = 1 a 4
 g:ajouterdonnee(1, i, i * 10)
 g:ajouterdonnee(2, i, 50 - i * 5)
 l:ajouterdonnee(1, i, i * i)
 g:libellecategorie(i, "T" .. i)
finpour
g:libelleserie(1, "Nord")
g:libelleserie(2, "Sud")
c:afficher(2024, 13)
? "listes", k:ajouterliste("En cours"), k:ajouterliste("Fait")
? "cartes", k:ajouter(1, "Écrire"), k:ajouter(1, "Relire"), k:ajouter(3, "Publier"), k:ajouter(4, "non")
m:ajouter("Paris", 50)
m:ajouter("Lyon", 25)
m:ajouter("Nice", 15)
? "tâches", t:ajoutertache("Code", 2, 5), t:ajoutertache("Tests", 6, 2)
t:fixeravancement(2, 0.5)
t:fixeravancement(3, 150)
premier = nul
pour i = 1 a 20
 b = interface.bouton("Ligne " .. i)
 p:ajouter(b)
 si i = 12
  premier = b
 finsi
finpour
b = interface.bouton("Défiler")
b.surclic = @defiler
vues:ajouter(b)
? "prêt"
interface.executer()
