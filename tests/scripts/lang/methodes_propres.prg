&& Une méthode cherchée d'abord dans l'objet lui-même, puis par __index :
&& petite et grande table, clef écrite ou calculée, puis retirée.
Classe = {}

procedure nom(self)
 retourner 'classe'
finprocedure
Classe:procedure nom

procedure propre(self)
 retourner 'propre'
finprocedure

procedure essai
 local petit = {a = 1}
 fixermetatable petit, {__index = Classe}
 pour i = 1 a 2
  ? petit:nom()
  petit['NO' + 'M'] = @propre
 finpour
 local grand = {}
 pour i = 1 a 20
  grand['K' + i] = i
 finpour
 fixermetatable grand, {__index = Classe}
 pour i = 1 a 3
  ? grand:nom()
  si i = 1
   grand.nom = @propre
  sinon
   grand.nom = nul
  finsi
 finpour
finprocedure

essai()
