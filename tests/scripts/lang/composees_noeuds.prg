&& += et -= sur une locale dont la droite est un appel, un champ ou une
&& opération : entiers, réels, textes qui grandissent, une métaméthode, nul
&& et un appel en échec, qui laisse la locale telle qu'elle était.
procedure ajoute(a, b)
 retourner 40
finprocedure

fonction rendre(v)
 retourner v
finfonction

fonction echoue()
 erreur("droite en échec")
finfonction

procedure essai
 local img = dessin.image(7, 3)
 local n = 10
 n += rendre(5)
 n -= img.largeur
 n += img.hauteur * 2
 ? n
 n += rendre(0.5)
 n -= rendre(2)
 ? n
 local t = "a"
 pour i = 1 a 3
  t += rendre("b")
  t += rendre(i)
 finpour
 t += img.largeur
 ? t
 local obj = {}
 fixermetatable obj, {__add = @ajoute}
 local c = 2
 c += rendre(obj)
 ? c
 local k = 4
 essayer
  k += echoue()
 capturer e
  ? e, k
 finessayer
 essayer
  k -= rendre(nul)
 capturer e
  ? e, k
 finessayer
 essayer
  t -= rendre(1)
 capturer e
  ? e, t
 finessayer
finprocedure

essai()
