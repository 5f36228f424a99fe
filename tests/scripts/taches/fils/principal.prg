&& Des fils dans un programme empaqueté : un fil sur un fichier du projet
&& (sous-dossier, extension en capitales, lu parmi les sources embarquées)
&& avec des arguments, des messages dans les deux sens sous la forme que leur
&& donne le JSON, un fil sur du code qui échoue, et un fil arrêté.
f = fil.demarrer('travail/Ouvrier.PRG', 1, {2})
debut = f:recevoir(10)
? debut[1], type(debut[1]), gauche(debut[2], 9), debut[3], fil.estenfant()
pour chaque v dans {{1, 2, nom = 'x'}, {3, 4}, 2.0, 2.5, {[2] = 'b'}, 'é"\\'}
 f:envoyer(v)
 r = f:recevoir(10)
 si type(r) = 'table'
  ligne = ''
  pour chaque k, w dans r
   ligne = ligne .. ' ' .. type(k) .. ' ' .. k .. '=' .. w
  finpour
  ? 'table' .. ligne
 sinon
  ? type(r), r
 finsi
finpour
f:envoyer()
? f:joindre(), f:actif(), f:recevoir(0)
e = fil.demarrer('? "enfant"\nerreur("panne")\n? "jamais"')
essayer
 e:joindre()
capturer m
 ? m
finessayer
b = fil.demarrer('fil.envoyer("prêt")\ntantque vrai\n x = 1\nfintantque')
? b:recevoir(10)
b:arreter()
? b:joindre(), b:actif()
essayer
 fil.envoyer(1)
capturer m
 ? m
finessayer
