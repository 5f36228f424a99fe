&& Une page web qui parle à son programme : le bouton de la page appelle la
&& procédure Varno+ saluer (liée par f:lier), qui répond ; la page affiche la
&& réponse puis l'annonce au programme (varno.envoyer), qui met le titre de
&& la fenêtre à jour et appelle en retour la fonction compter de la page.
page = [[<!doctype html>
<html><head><meta charset="utf-8"><style>
 body { font-family: sans-serif; margin: 24px; background: #f4f6fa; }
 button { font-size: 18px; position: absolute; left: 260px; top: 120px; width: 140px; height: 44px; }
 input { font-size: 18px; position: absolute; left: 24px; top: 124px; width: 200px; }
 #reponse { font-size: 22px; position: absolute; left: 24px; top: 190px; color: #1a5fb4; }
 #compte { position: absolute; left: 24px; top: 240px; }
</style></head><body>
<h2>Page et programme</h2>
<p><input id="nom" value="Ada"> <button id="bouton" onclick="cliquer()">Saluer</button></p>
<div id="reponse"></div>
<p id="compte">Aucun appel encore.</p>
<script>
async function cliquer() {
  const texte = await saluer(document.getElementById('nom').value);
  document.getElementById('reponse').textContent = texte;
  varno.envoyer({affiche: texte});
}
function compter(n) {
  document.getElementById('compte').textContent = 'Appels reçus par le programme : ' + n;
  return n;
}
</script></body></html>]]

appels = 0

&& Appelée par la page : sa valeur de retour revient à la page.
fonction saluer(nom)
 appels = appels + 1
 retourner "Bonjour, " .. nom .. " !"
finfonction

&& La page a affiché la réponse : le programme le montre et rappelle la page.
procedure message(m)
 f.titre = "Réponse affichée : " .. m.affiche
 ? "la page affiche : " .. m.affiche
 f:appeler("compter", appels, @compte)
finprocedure

procedure compte(valeur, erreur)
 ? "la page a compté " .. valeur .. " appel(s)"
finprocedure

procedure prete(ev)
 ? "page prête"
finprocedure

si non webview.disponible()
 ? "La bibliothèque webview manque : " .. webview.erreur()
 systeme.quitter(1)
finsi
f = webview.fenetre({titre = "Page et programme", largeur = 520, hauteur = 360, html = page})
f:lier("saluer")
f.surmessage = @message
f.surpret = @prete
f:executer()
