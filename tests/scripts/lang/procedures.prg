&& Procédures, fonctions, paramètres et récursion.
fonction fact(n)
 si n <= 1
  retourner 1
 finsi
 retourner n * fact(n - 1)
finfonction

procedure salue(qui, formule)
 ? sisinon(formule = nul, 'bonjour', formule), qui
finprocedure

procedure somme
 parametres a, b, c
 retourner a + b + sisinon(c = nul, 0, c)
finprocedure

procedure rien
finprocedure

? fact(20)
salue('Ada')
salue('Alan', 'salut')
? somme(1, 2), somme(1, 2, 3)
? rien() = nul
faire salue avec 'Grace', 'bonsoir'

&& Une variable locale ne cache pas une procédure de même nom.
local fact = 5
? fact(5)

&& Les variables globales sont partagées, les locales non.
compteur = 0
procedure incremente
 compteur += 1
 local compteur = 100
finprocedure
incremente()
incremente()
? compteur
