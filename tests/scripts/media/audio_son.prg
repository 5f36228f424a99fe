&& The package audio from a program: speech, melodies, WAV files, the
&& class son and its errors.
procedure montre(e)
  ? remplacertexte(e, dossier, "<dossier>")
finprocedure
dossier = systeme.nomtemporaire()
fichier.supprimer(dossier)
fichier.creerdossier(dossier)

s = audio.nouveau()
? s.frequence, s.echantillons, s.duree, audio.nouveau(8000).frequence
? s:silence(0.5) == s, s.echantillons, s:silence(-1).echantillons
? s:normaliser().echantillons, s:copier().frequence

p = audio.parler("Bonjour, monde.")
? p.frequence, p.echantillons
? audio.parler("Bonjour, monde.", {vitesse = 2}).echantillons
? audio.parler("Bonjour, monde.", {frequence = 8000, langue = "fr"}).echantillons
? audio.parler("Bonjour, monde.", "pas une table").echantillons
chemin = p:enregistrer(dossier + "/bonjour.wav")
? remplacertexte(chemin, dossier, "<dossier>")
l = audio.lire(chemin)
? l.frequence, l.echantillons
pour chaque k, v dans audio.infos(chemin)
  ?? k .. "=" .. v .. " ", ""
finpour
? ""

m = audio.melodie("C4 E4 G4")
? m.frequence, m.echantillons, audio.melodie("R:2", 60).echantillons, audio.melodie("C4:0", 120, 8000).echantillons
t = audio.nouveau(16000)
t:ajouter(audio.melodie("C4", 4800, 8000))
? t.echantillons, t:ajouter(t):ajouter(audio.nouveau(8000)).echantillons
? audio.frequencenote("A4"), audio.frequencenote("A#4") == audio.frequencenote("Bb4"), audio.frequencenote("H4")

? joindre(audio.phonemes("Bonjour, monde."), " ")
? joindre(audio.phonemes("the home", "en"), " ")
? audio.enlettres(21), "/", audio.enlettres(21, "en-GB"), "/", audio.enlettres(21, "EN"), "/", audio.enlettres(21, "de")
? audio.enlettres(-9223372036854775807 - 1)
? audio.enlettres(1000000000000), "/", audio.enlettres(1000000000000, "en")

&& Errors: argument checks, wrapped failures, refusals of huge sounds.
essayer
  s.silence(1)
  ? "pas d'erreur"
capturer e
  montre(e)
finessayer
essayer
  s:ajouter(3)
  ? "pas d'erreur"
capturer e
  montre(e)
finessayer
essayer
  s:silence("x")
  ? "pas d'erreur"
capturer e
  montre(e)
finessayer
essayer
  s.duree = 3
  ? "pas d'erreur"
capturer e
  montre(e)
finessayer
essayer
  audio.parler()
  ? "pas d'erreur"
capturer e
  montre(e)
finessayer
essayer
  audio.parler("abc", {vitesse = 0})
  ? "pas d'erreur"
capturer e
  montre(e)
finessayer
essayer
  audio.melodie("C4:1e12")
  ? "pas d'erreur"
capturer e
  montre(e)
finessayer
essayer
  audio.melodie("C4", 0)
  ? "pas d'erreur"
capturer e
  montre(e)
finessayer
essayer
  s:silence(1e300)
  ? "pas d'erreur"
capturer e
  montre(e)
finessayer
essayer
  audio.nouveau(1000000000000000):ajouter(p)
  ? "pas d'erreur"
capturer e
  montre(e)
finessayer
? s.echantillons
fichier.ecrire(dossier + "/texte.wav", "ceci n'est pas un son")
essayer
  audio.lire(dossier + "/texte.wav")
  ? "pas d'erreur"
capturer e
  montre(e)
finessayer
essayer
  audio.infos(dossier + "/absent.wav")
  ? "pas d'erreur"
capturer e
  montre(e)
finessayer
essayer
  p:enregistrer(dossier + "/absent/x.wav")
  ? "pas d'erreur"
capturer e
  montre(e)
finessayer
systeme.supprimer(dossier + "/texte.wav")
systeme.supprimer(chemin)
systeme.supprimer(dossier)
