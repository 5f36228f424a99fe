&& Avec entete = vrai, chaque ligne est une table dont les clefs sont les
&& noms de colonnes mis en majuscules : l.ref et l.REF lisent la même
&& entrée ; entre crochets, la clef s'écrit en majuscules (l["REF"]).
texte = "ref;prix;libellé\nA1;12,50;Vis\nB2;3;Écrou\n"
lignes = csv.analyser(texte, {sep = ";", entete = vrai})
pour chaque l dans lignes
 ? l.ref, l.REF, l["REF"], l["ref"] = nul, l["LIBELLÉ"]
suivant
&& Les noms tels qu'écrits restent dans lignes.entete.
? joindre(lignes.entete, ", ")
&& convertir (vrai par défaut) lit les nombres, virgule décimale comprise :
&& avec sep = ";", « 12,50 » donne 12.5. convertir = faux garde les textes.
? lignes[1].prix + 1, lignes[2].prix + 1
? csv.analyser(texte, {sep = ";", entete = vrai, convertir = faux})[1].prix
&& Des lignes données en listes s'écrivent dans l'ordre sous l'en-tête
&& (les lignes finissent par CR LF, montrées ici par « | »).
t = csv.encoder({{"A1", 12.5}, {"B2", 3}}, {entete = {"ref", "prix"}, sep = ";"})
? remplacertexte(t, "\r\n", "|")
