&& Des images qu'un état ne peut pas placer : le PDF est écrit, leurs cadres
&& restent vides, et fin le dit au programme (r.erreurs, une ligne par
&& image) comme sur la sortie d'erreur. Un état dont toutes les images se
&& placent n'a pas d'erreur.
dossier = systeme.dossierprogramme()
fonction net(e)
 retourner remplacertexte(e, dossier .. "/", "")
finfonction

fichier.ecrire(dossier .. "/pas_une_image.png", "GIF89a rien d'une image")

fonction ETAT_IMAGES()
 retourner [[{"etat": "images", "zones": [
  {"name": "ligne", "height": 30, "items": [
   {"kind": "texte", "name": "t", "x": 0, "y": 0, "w": 100, "h": 7, "props": {"texte": "{LIBELLE}"}},
   {"kind": "image", "name": "logo", "x": 0, "y": 8, "w": 30, "h": 20, "props": {"chemin": "logo_absent.png"}},
   {"kind": "image", "name": "refus", "x": 40, "y": 8, "w": 30, "h": 20, "props": {"chemin": "pas_une_image.png"}}]}]}]]
finfonction

fonction ETAT_TEXTES()
 retourner [[{"etat": "textes", "zones": [
  {"name": "ligne", "height": 7, "items": [
   {"kind": "texte", "name": "t", "x": 0, "y": 0, "w": 100, "h": 7, "props": {"texte": "{LIBELLE}"}}]}]}]]
finfonction

r = rapport.debut("images")
? "avant", #r.erreurs
r:ajoute("ligne", {libelle = "un"})
r:ajoute("ligne", {libelle = "deux"})
chemin = r:fin()
? net(chemin), #r.erreurs
pour chaque e dans r.erreurs
 ? net(e)
finpour
? systeme.capturer("qpdf --check '" .. chemin .. "' >/dev/null && echo 'qpdf : correct'").sortie

t = rapport.debut("textes")
t:ajoute("ligne", {libelle = "seul"})
? net(t:fin()), #t.erreurs
