&& Du code écrit dans le dossier temporaire et lancé dans un fil : le fil ne
&& lit que son propre fichier, pas les autres .prg du dossier temporaire
&& (celui qu'un lancement précédent y a laissé, ceux des autres).
fonction lancer(code)
 t = systeme.nomtemporaire() .. ".prg"
 fichier.ecrire(t, code)
 f = fil.demarrer(t)
 r = f:recevoir(10)
 f:joindre()
 retourner {t, r}
finfonction

premier = lancer('fil.envoyer(#decouper("a,b", ","))')
? premier[2]
second = lancer('fil.envoyer(#decouper("a,b,c", ","))')
? second[2]
systeme.supprimer(premier[1])
systeme.supprimer(second[1])
