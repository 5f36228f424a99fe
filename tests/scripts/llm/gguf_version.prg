&& gguf.ouvrir and gguf.quantifiermodele refuse a GGUF version they do
&& not know, before reading a byte past the header; versions 2 to 4 open.
fonction gs(t)
  retourner binaire.coder("<L", longueur(t)) .. t
finfonction
fonction fichierversion(v)
  local chemin = systeme.nomtemporaire() .. ".gguf"
  local tete = "GGUF" .. binaire.coder("<ILL", v, 0, 1) .. gs("general.architecture")
  tete = tete .. binaire.coder("<I", 8) .. gs("llama")
  fichier.ecrireoctets(chemin, tete)
  retourner chemin
finfonction

pour chaque _, v dans {0, 1, 2, 3, 4, 5, 4294967295}
  chemin = fichierversion(v)
  essayer
    g = gguf.ouvrir(chemin)
    ? v, "ouvert, version", g.version
    g:fermer()
  capturer e
    ? v, e
  finessayer
  fichier.supprimer(chemin)
finpour

chemin = fichierversion(4294967295)
sortie = systeme.nomtemporaire() .. ".gguf"
essayer
  gguf.quantifiermodele(chemin, sortie, "q8_0")
  ? "quantifiermodele : écrit"
capturer e
  ? remplacertexte(e, chemin, "<chemin>")
finessayer
? fichier.existe(sortie)
fichier.supprimer(chemin)
