&& Un service qui a lancé des fils s'arrête proprement sur SIGTERM : un fil
&& qui boucle, un fil qui attend un message, un fil qui attend la fin de son
&& propre fil, et le programme lui-même bloqué dans une attente.
boucle = fil.demarrer('tantque vrai\n x = 1\nfintantque')
attente = fil.demarrer('fil.envoyer("prêt")\nx = fil.recevoir()')
joint = fil.demarrer('g = fil.demarrer("tantque vrai\\n x = 1\\nfintantque")\nfil.envoyer("prêt")\ng:joindre()')
? attente:recevoir(), joint:recevoir()
systeme.executer('kill -TERM $PPID')
boucle:joindre()
? 'jamais'
