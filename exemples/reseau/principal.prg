&& Un téléchargement HTTP avec sa barre de progression : la taille annoncée
&& est lue par une requête HEAD (paquet http), puis le corps arrive par
&& morceaux sur un socket (paquet reseau) et la jauge avance à chaque
&& morceau. L'URL est le premier argument ; le fichier s'écrit à côté du
&& programme.

parametres argument
si estnul(argument)
 es.erreur:ecrire("usage : reseau URL (par exemple http://127.0.0.1:8000/fichier.bin)\n")
 systeme.quitter(2)
finsi
&& Les procédures ne voient que les variables globales.
adresse = argument

&& http://hôte[:port]/chemin découpé en ses trois parties.
fonction decouperUrl(url)
 si non commencepar(url, "http://")
  erreur("seules les adresses http:// sont prises en charge : " .. url)
 finsi
 locale reste = souschaine(url, 8)
 locale barre = position("/", reste)
 locale chemin = "/"
 si barre > 0
  chemin = souschaine(reste, barre)
  reste = gauche(reste, barre - 1)
 finsi
 locale hote = reste
 locale port = 80
 locale dp = position(":", reste)
 si dp > 0
  hote = gauche(reste, dp - 1)
  port = nombre(souschaine(reste, dp + 1))
 finsi
 retourner {hote = hote, port = port, chemin = chemin}
finfonction

&& Une adresse injoignable ou un serveur qui refuse : le message dans la
&& fenêtre plutôt qu'une erreur dans la console.
procedure telecharger(ev)
 essayer
  recevoirFichier()
 capturer e
  etat.texte = "Échec : " .. e
  ? "échec :", e
 finessayer
finprocedure

procedure recevoirFichier()
 u = decouperUrl(adresse)
 tete = http.requete({methode = "HEAD", url = adresse, delai = 10})
 si tete.statut <> 200
  etat.texte = "Erreur HTTP " .. tete.statut
  ? "échec :", tete.statut
  retourner
 finsi
 total = nombre(tete.entetes["content-length"])
 destination = systeme.dossierprogramme() .. "/" .. fichier.nom(u.chemin)
 fichier.ecrireoctets(destination, "")

 s = reseau.connecter(u.hote, u.port, {delai = 10})
 s:envoyer("GET " .. u.chemin .. " HTTP/1.0\r\nHost: " .. u.hote .. "\r\n\r\n")
 && L'en-tête de la réponse se termine par une ligne vide.
 ligne = s:recevoir()
 tantque ligne <> nul et ligne <> ""
  ligne = s:recevoir()
 fintantque
 recu = 0
 tantque recu < total
  morceau = s:recevoir(min(16384, total - recu))
  si morceau = nul
   sortir
  finsi
  fichier.ajouter(destination, morceau)
  && Le fichier compte en octets ; # compterait des caractères.
  recu = fichier.taille(destination)
  jauge.valeur = entier(recu * 100 / total)
  etat.texte = recu .. " / " .. total .. " octets"
 fintantque
 s:fermer()
 si recu = total
  etat.texte = "Terminé : " .. total .. " octets dans " .. fichier.nom(destination)
  ? "téléchargé :", recu, "octets dans", destination
 sinon
  etat.texte = "Interrompu après " .. recu .. " octets"
  ? "interrompu :", recu, "sur", total
 finsi
finprocedure

procedure fermerFenetre(ev)
 fen:fermer()
finprocedure

fen = interface.fenetre({titre = "Téléchargement", largeur = 520, hauteur = 190})
fen.surouverture = @telecharger
titre = interface.etiquette(adresse)
jauge = interface.jauge()
etat = interface.etiquette("Connexion…")
bouton = interface.bouton("Fermer")
bouton.surclic = @fermerFenetre
fen:ajouter(titre, jauge, etat, bouton)
interface.executer()
