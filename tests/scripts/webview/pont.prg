&& Une fenêtre web et son programme se parlent dans les deux sens : la page
&& signale qu'elle est prête, le programme évalue du code avec un rappel et
&& appelle une fonction de la page ; la page appelle une procédure refusée
&& puis autorisée, une liaison vers une procédure déclarée plus bas, écrit
&& sur la console, et demande enfin la fermeture.
page = "<script>async function go() {"
page = page .. " try { await varno.appeler('calcul', 2, 3); } catch (e) { varno.journal('refus : ' + e); }"
page = page .. " await varno.envoyer('autoriser');"
page = page .. " varno.journal('calcul : ' + await varno.appeler('calcul', 2, 3));"
page = page .. " varno.journal('additionner : ' + await additionner(1, 2));"
page = page .. " console.log('a', 1); console.warn('x'); console.error('e');"
page = page .. " await varno.envoyer({etape: 'fin', Nom: 'page'});"
page = page .. "}</script>"

procedure pret(ev)
 ? 'prête :', ev.url
 f:evaluer('6 * 7', @resultat)
finprocedure

procedure resultat(v, e)
 ? 'évalué :', v, e
 f:appeler('go')
finprocedure

procedure message(m)
 si m = 'autoriser'
  f:autoriser('CALCUL')
 sinon
  ? m.etape, m.NOM
  f:fermer()
 finsi
finprocedure

procedure calcul(a, b)
 retourner a * b
finprocedure

f = webview.fenetre({titre = 'pont', html = page})
f.surpret = @pret
f.surmessage = @message
f.surfermeture = @fermee
f:lier('additionner')
f:executer()
? 'ouverte :', f.ouverte, 'prête :', f.prete

procedure fermee()
 ? 'fermée'
finprocedure

procedure additionner(a, b)
 retourner a + b
finprocedure
