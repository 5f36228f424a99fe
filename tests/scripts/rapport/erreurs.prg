&& Package rapport: where designs are found (procedure first, then the file
&& beside the program, never a file elsewhere), the report object's
&& arguments and variables, its errors, and fin after a failed write.
dossier = systeme.dossierprogramme()
fonction net(e)
 retourner remplacertexte(e, dossier .. "/", "")
finfonction

&& A design given by a procedure wins over the file of the same name.
fichier.ecrire(dossier .. "/etat_essai.prg", "rien d'un état")
r = rapport.debut("sorties/Essai.PDF")
? r.etat, r.chemin, r.page(), r.nombrepages()
? r.ajoute = r.ajouter, r.entete = r.entête, r.fin = r.terminer
&& Procedures named ETAT_...: lower-case names, in no particular order.
l = rapport.etats()
? #l, contient(joindre(l, ","), "essai"), contient(joindre(l, ","), "texte")

&& A procedure that gives no text: the file is read instead.
fichier.ecrire(dossier .. "/etat_texte.prg", ETAT_ESSAI())
? rapport.début("b", "texte").etat
&& Neither procedure nor file; a name that leaves the program's folder.
fichier.creerdossier(dossier .. "/etat_a")
fichier.ecrire(dossier .. "/piege.prg", ETAT_ESSAI())
essayer
 rapport.debut("x", "absent")
 ? "pas d'erreur"
capturer e
 ? net(e)
finessayer
essayer
 rapport.debut("x", "a/../piege")
 ? "pas d'erreur"
capturer e
 ? net(e)
finessayer
essayer
 rapport.debut()
 ? "pas d'erreur"
capturer e
 ? net(e)
finessayer

&& Arguments and variables of the report object, with "." and ":".
essayer
 r.ajoute()
 ? "pas d'erreur"
capturer e
 ? net(e)
finessayer
essayer
 r:ajoute("ligne", 5)
 ? "pas d'erreur"
capturer e
 ? net(e)
finessayer
essayer
 r:ajoute("total")
 ? "pas d'erreur"
capturer e
 ? net(e)
finessayer
essayer
 r.entete("ligne", "x")
 ? "pas d'erreur"
capturer e
 ? net(e)
finessayer
essayer
 r.pied("rien")
 ? "pas d'erreur"
capturer e
 ? net(e)
finessayer
r.entete()
r:entete(nul)
r:pied()
r.ajoute("ligne", {Libelle = "point", prix_unitaire = 2})
r:ajoute("LIGNE", {{libelle = "deux-points", ["prix unitaire"] = "1234,5"}})
r:ajoute("ligne", {"liste", "sans", "nom"})
? r.page(), r.nombrepages()
chemin = r:fin()
? remplacertexte(chemin, dossier .. "/", ""), r.nombrepages()
? systeme.capturer("pdftotext -layout '" .. chemin .. "' - | grep -v '^\\s*$'").sortie
essayer
 r:fin()
 ? "pas d'erreur"
capturer e
 ? net(e)
finessayer
essayer
 r:ajoute("ligne")
 ? "pas d'erreur"
capturer e
 ? net(e)
finessayer
essayer
 r.entete("ligne")
 ? "pas d'erreur"
capturer e
 ? net(e)
finessayer
essayer
 r.pied(nul)
 ? "pas d'erreur"
capturer e
 ? net(e)
finessayer

&& fin into a folder that is a file: the error, then fin again once the
&& file is gone writes the report.
fichier.ecrire(dossier .. "/bloque", "un fichier")
s = rapport.debut("bloque/sortie", "essai")
s:ajoute("ligne", {libelle = "sauvé"})
essayer
 s:fin()
 ? "pas d'erreur"
capturer e
 ? net(e)
finessayer
essayer
 s:ajoute("ligne")
 ? "pas d'erreur"
capturer e
 ? net(e)
finessayer
systeme.supprimer(dossier .. "/bloque")
? remplacertexte(s:fin(), dossier .. "/", ""), s.nombrepages()
? systeme.capturer("pdftotext '" .. dossier .. "/bloque/sortie.pdf' - | grep -a sauv").sortie
essayer
 s:fin()
 ? "pas d'erreur"
capturer e
 ? net(e)
finessayer

fonction ETAT_ESSAI()
 retourner [[{"etat": "essai", "zones": [
  {"name": "ligne", "height": 7, "items": [
   {"kind": "texte", "name": "t", "x": 0, "y": 0, "w": 150, "h": 7,
    "props": {"texte": "{LIBELLE} : {prix unitaire:2} / {page}"}}]}]}]]
finfonction

fonction ETAT_TEXTE()
 retourner 12
finfonction
