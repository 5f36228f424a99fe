&& Holds what a lost display must not lose: a committed row and one in an
&& open transaction, a line still in a file's buffer and one in standard
&& output's. Writes the file "pret" once its window is shown (the X
&& connection is then in use), then waits in the GUI loop; a handler keeps
&& changing a label, so that script code runs when the server goes.
parametres donnees
dossier = donnees  && a global, for the handler
db = sqlite.ouvrir(dossier .. "/base.db")
db:executer("create table t(x)")
db:executer("insert into t values (1)")
db:executer("begin")
db:executer("insert into t values (2)")
f = es.ouvrir(dossier .. "/journal.txt", "w")
f:ecrire("ligne gardée dans le tampon\n")
fen = interface.fenetre({titre = "affichage perdu", largeur = 300, hauteur = 100})
compteur = interface.etiquette("0")
fen:ajouter(compteur)
procedure ouverte(ev)
  ? "prêt"
  fichier.ecrire(dossier .. "/pret", "")
  i = 0
  tantque vrai
    i = i + 1
    compteur.texte = texte(i)
    tache.attendre(0.005)
  fintantque
finprocedure
fen.surouverture = @ouverte
interface.executer()
? "après la boucle"
