&& Un service dont la fenêtre web tourne reçoit SIGTERM : le drapeau
&& d'arrêt, levé par le signal, est vu par le fil de surveillance qui ferme
&& la fenêtre, puis le programme s'arrête sans erreur. Un interpréteur
&& arrêté n'appelle plus de procédure : surfermeture est déclenchée mais
&& n'écrit rien.
procedure pret(ev)
 ? 'prête'
 systeme.executer('(sleep 0.3; kill -TERM $PPID) >/dev/null 2>&1 &')
finprocedure

procedure fermee()
 ? 'fermée'
finprocedure

f = webview.fenetre('arrêt')
f.surpret = @pret
f.surfermeture = @fermee
f:executer()
? 'jamais'
