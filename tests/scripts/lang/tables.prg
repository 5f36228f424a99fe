&& Tables, métatables et méthodes.
Point = {}
procedure nouveauPoint(x, y)
 local p = {x = x, y = y}
 fixermetatable p, Point.meta
 retourner p
finprocedure
procedure norme2(self)
 retourner self.x * self.x + self.y * self.y
finprocedure
procedure ajoute(a, b)
 retourner nouveauPoint(a.x + b.x, a.y + b.y)
finprocedure
procedure texte(p)
 retourner '(' + p.x + ', ' + p.y + ')'
finprocedure
procedure egaux(a, b)
 retourner a.x = b.x et a.y = b.y
finprocedure
Point:procedure norme2
Point.meta = {__index = Point, __add = @ajoute, __tostring = @texte, __eq = @egaux}

a = nouveauPoint(1, 2)
b = nouveauPoint(3, 4)
c = a + b
? c, c:norme2()
? a = nouveauPoint(1, 2), a = b, a <> b

&& __index par une fonction, __newindex vers une autre table.
journal = {}
procedure defaut(t, k)
 retourner 'défaut de ' + k
finprocedure
t = {present = 1}
fixermetatable t, {__index = @defaut, __newindex = journal}
t.nouveau = 2
t.present = 3
? t.present, t.absent, journal.nouveau, t.nouveau
