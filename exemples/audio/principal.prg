&& Du son sans bibliothèque extérieure : une mélodie jouée à 120 battements
&& par minute et une phrase dite par la synthèse vocale, enregistrées en WAV
&& à côté du programme, puis relues pour en donner la durée.

dossier = systeme.dossierprogramme()

&& « Au clair de la lune » : des notes et leur durée en battements.
air = "C4 C4 C4 D4 E4:2 D4:2 C4 E4 D4 D4 C4:4"
melodie = audio.melodie(air, 120)
m = melodie:enregistrer(dossier .. "/melodie.wav")
? "Mélodie :", m

phrase = audio.parler("Bonjour ! Je suis la voix de Varno plus.")
p = phrase:enregistrer(dossier .. "/phrase.wav")
? "Phrase :", p

pour chaque chemin dans {m, p}
 son = audio.lire(chemin)
 ? fichier.nom(chemin), son.frequence, "Hz,", arrondi(son.duree, 2), "s"
finpour
