&& Opérateurs dont les deux opérandes sont des appels : les deux sont
&& évalués, le gauche d'abord, puis l'opérateur suit ses règles (nombres,
&& textes composés en place, comparaisons, erreurs, métaméthodes).
trace = ''
fonction w(x)
 retourner x
finfonction
fonction v(x)
 trace = trace + texte(x) + ' '
 retourner x
finfonction

? v(2) + v(3), v(2.5) - v(1), v(7) * v(6), v(7) % v(3), v(7) / v(2)
? v('ab') + v('cd') + v('ef'), v('n') + v(1), v(1) + v('n')
? v(1) < v(2), v(2) <= v(2), v(3) > v(4), v('a') >= v('b'), v(1) = v(1.0), v(nul) <> v(nul)
? trace
trace = ''
essayer
 ? v(1) < v('x')
capturer e
 ? e
finessayer
essayer
 ? w({}) - v(1)
capturer e
 ? e
finessayer
? trace

&& Une table dont la métatable additionne.
fonction ajoute(a, b)
 retourner a.x + b.x
finfonction
Vec = {__add = @ajoute}
fonction vec(x)
 local t = {x = x}
 fixermetatable t, Vec
 retourner t
finfonction
? vec(4) + vec(5)
si v(1) < v(2)
 ? 'condition tenue'
finsi
