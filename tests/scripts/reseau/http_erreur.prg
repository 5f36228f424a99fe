&& Une requête refusée avant tout envoi, non capturée : message avec l'URL,
&& pile d'appels, statut 1.
c = http.requete{url = "http://127.0.0.1:1/", methode = "BREW"}
