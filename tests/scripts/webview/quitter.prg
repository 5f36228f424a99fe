&& Une procédure appelée par la page quitte le programme : la page reçoit
&& « programme arrêté », la fenêtre se ferme, surfermeture s'exécute, puis la
&& sortie a lieu avec le code demandé.
procedure partir()
 ? 'sortie demandée'
 systeme.quitter(3)
finprocedure

procedure fermee()
 ? 'fermée'
finprocedure

procedure journal(m)
 ? 'message :', m
finprocedure

page = "<script>varno.appeler('partir').catch(function (e) { varno.envoyer('rejet : ' + e); });</script>"
f = webview.fenetre({html = page})
f:autoriser('*')
f.surmessage = @journal
f.surfermeture = @fermee
f:executer()
? 'jamais'
