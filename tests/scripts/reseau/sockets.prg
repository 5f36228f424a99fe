&& Un serveur et son client dans le même programme : lignes et octets sur un
&& seul tampon, adresse du pair, fermeture, erreurs en clair.

&& Un port libre : le premier que ecouter accepte, à partir d'un point de
&& départ qui change à chaque exécution, en 50 essais au plus.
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

c = reseau.connecter("localhost", port, {delai=5})
a = srv:accepter()
? c:envoyer("première ligne\r\ndeuxième\rtrois octets: abcreste")
? a:recevoir(), a:recevoir()
? a:recevoir(14), a:recevoir(3)
c:fermer()
? a:recevoir("*t")
? a:recevoir() == nul, a:recevoir(4) == nul
? a:distant().adresse
? a:fermer(), a:fermer()
essayer
 a:recevoir()
capturer e
 ? e
finessayer
essayer
 a.envoyer("x")
capturer e
 ? e
finessayer
essayer
 reseau.resoudre("nexiste-pas.invalid")
capturer e
 ? e
finessayer
essayer
 c = ssh.connecter({utilisateur = "moi"}, faux)
capturer e
 ? e
finessayer
? http.encoder({q = "café noir", page = 2})
? http.decoder("caf%C3%A9+noir%")
srv:fermer()
