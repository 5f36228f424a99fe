&& += et -= sur des globales : entiers, réels, débordement, une partie
&& droite qui change la globale, une globale absente.
g = 5
g += 2
g -= 10
? g
r = 1.5
r += 1
? r
m = 9223372036854775807
m += 1
? m
procedure efface
 g = nul
 retourner 1
finprocedure
g += efface()
? g
procedure texte
 g = 'abc'
 retourner 1
finprocedure
g = 1
g += texte()
? g
essayer
 absente += 3
capturer e
 ? e
finessayer
SESSION.h = 4
h += 1
? SESSION.h
&& Une partie droite locale dont l'addition appelle du code (une
&& métaméthode) qui remplace les globales.
procedure ajoute(a, b)
 SESSION.autre1 = 1
 SESSION.autre2 = 2
 SESSION.autre3 = 3
 cible = 'remplacée'
 retourner 40
finprocedure
procedure essai
 local obj
 obj = {}
 fixermetatable obj, {__add = @ajoute}
 cible = 2
 cible += obj
 ? cible
finprocedure
essai()
