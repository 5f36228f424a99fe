&& Une poignée de main TLS face à un serveur qui répond en clair : le
&& message de l'erreur, texte d'OpenSSL compris, tel que le programme le
&& reçoit.
srv = nul
port = 20000 + entier((systeme.horloge() * 1000) % 20000)
essais = 1
tantque srv == nul et essais < 50
 essayer
  srv = reseau.ecouter(port, "127.0.0.1")
 capturer e
  port = port + 1
  essais = essais + 1
 finessayer
fintantque
&& Le dernier essai hors de essayer : son erreur arrête le programme.
si srv == nul
 srv = reseau.ecouter(port, "127.0.0.1")
finsi

&& Le client est un fil : sa poignée de main attend la réponse du serveur,
&& que ce programme donne.
f = fil.demarrer("essayer\n reseau.connecter('127.0.0.1', " .. port .. ", {tls=vrai, delai=10})\n fil.envoyer('connecté ?')\ncapturer e\n fil.envoyer(e)\nfinessayer\n")
a = srv:accepter()
a:envoyer("HTTP/1.1 400 Bad Request\r\n\r\n")
? f:recevoir(10)
f:joindre()
a:fermer()
srv:fermer()
