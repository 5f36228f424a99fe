&& Un null JSON se lit nul : omis d'un tableau (les éléments suivants
&& descendent d'un indice), absent d'un objet.
t = json.decoder('[[0, null], [null, 5]]')
? #t[1], #t[2], t[2][1]
o = json.decoder('{"nom": "Lenoir", "telephone": null}')
? o.nom, aclef(o, "TELEPHONE")

&& Relu puis réécrit, le document a perdu ses null.
? json.encoder(t), json.encoder(o)

&& Une table vide s'écrit {}, jamais [].
? json.encoder({}), json.encoder(json.decoder('{"liste": []}'))

&& json.nul écrit un null à sa place ; nul dans une table n'y laisse rien.
? json.encoder({0, json.nul}), json.encoder({nom = "Lenoir", telephone = json.nul})
? json.encoder({0, nul, 5})
