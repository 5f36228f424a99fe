&& Deux interpréteurs ouvrent chacun une fenêtre web sur leur propre fil :
&& l'enfant (un fil) et le programme tournent leur boucle en même temps ;
&& chaque page parle à son propre programme.
procedure message(m)
 ? 'parent :', m
 ? 'enfant :', enfant:recevoir()
 f:fermer()
finprocedure

code = "procedure recu(m)\n fil.envoyer('reçu ' .. m)\n w:fermer()\nfinprocedure\n"
code = code .. "w = webview.fenetre({html = '<script>varno.envoyer(2)</script>'})\n"
code = code .. "w.surmessage = @recu\nw:executer()\n"
enfant = fil.demarrer(code)
f = webview.fenetre({html = "<script>varno.envoyer(1)</script>"})
f.surmessage = @message
f:executer()
? 'joint :', enfant:joindre()
