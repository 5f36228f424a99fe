&& Les lignes de console des pages : sans l'option console, seul
&& varno.journal écrit ; avec elle, une erreur non rattrapée et une promesse
&& rejetée sans gestionnaire s'écrivent aussi, préfixées « [js:erreur] ».
&& Le moteur ne donne pas le texte d'une erreur levée par un script d'une
&& page file:// (origine opaque) : il dit « Script error. ».
procedure message(m)
 ? 'message :', m
 f:fermer()
finprocedure

f = webview.fenetre({console = faux, html = "<script>console.log('caché'); varno.journal('visible', {a: [1, 'b']}); varno.envoyer('fin');</script>"})
f.surmessage = @message
f:executer()

page = "<script>throw new Error('boum');</script><script>"
page = page .. "setTimeout(function () { Promise.reject(new Error('non tenue')); }, 50);"
page = page .. "setTimeout(function () { varno.envoyer('fin'); }, 300);</script>"
fichier.ecrire(fichier.joindre(systeme.dossierprogramme(), 'page.html'), page)
f = webview.fenetre()
f:ouvrir('page.html')
f.surmessage = @message
f:executer()
