&& Ce que le programme écrit pendant que la fenêtre web est ouverte paraît
&& aussitôt sur la console : avant la boucle de la fenêtre et dans ses
&& gestionnaires, sans attendre la fin du programme.
procedure prete(ev)
 ? "page prête"
finprocedure

procedure fermee()
 ? "fermée"
finprocedure

f = webview.fenetre({titre = "console web", html = "<p>console</p>"})
f.surpret = @prete
f.surfermeture = @fermee
? "avant"
f:executer()
