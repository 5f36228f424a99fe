&& Chaque formulaire de référence du concepteur (form_*.prg, écrits par
&& la génération de source) s'ouvre tel que dessiné : pour chaque contrôle,
&& son nom, son genre et ce que le dessin a changé ; puis la fenêtre se ferme.
procedure quandclic(ev)
finprocedure

procedure quandouverture(ev)
finprocedure

procedure montrer(nom, f)
 ? "== " + nom
 pour chaque cle, c dans f
  ? cle, c.genre, c.texte, c.valeur, c.num, c.min, c.max, c.etat, c.visible, c.infobulle, type(c.surclic), type(c.surouverture)
 finpour
 f.fenetre:fermer()
finprocedure

montrer("clients", FORMCLIENTS_OUVRIR())
montrer("arbre", FORMARBRE_OUVRIR())
montrer("ascenseur", FORMASCENSEUR_OUVRIR())
montrer("barremenu", FORMBARREMENU_OUVRIR())
montrer("bouton", FORMBOUTON_OUVRIR())
montrer("cadre", FORMCADRE_OUVRIR())
montrer("calendrier", FORMCALENDRIER_OUVRIR())
montrer("cases", FORMCASES_OUVRIR())
montrer("codebarre", FORMCODEBARRE_OUVRIR())
montrer("combo", FORMCOMBO_OUVRIR())
montrer("compteur", FORMCOMPTEUR_OUVRIR())
montrer("conteneur", FORMCONTENEUR_OUVRIR())
montrer("curseur", FORMCURSEUR_OUVRIR())
montrer("etiquette", FORMETIQUETTE_OUVRIR())
montrer("gantt", FORMGANTT_OUVRIR())
montrer("graphe", FORMGRAPHE_OUVRIR())
montrer("grille", FORMGRILLE_OUVRIR())
&& Le formulaire « Image » montre « logo.png », un chemin relatif : le
&& dossier courant le lui fournit (une image BMP de 2 x 1 points).
dossier = systeme.nomtemporaire()
systeme.executer("rm -f '" .. dossier .. "' && mkdir '" .. dossier .. "' && printf '\102\115\076\000\000\000\000\000\000\000\066\000\000\000\050\000\000\000\002\000\000\000\001\000\000\000\001\000\030\000\000\000\000\000\010\000\000\000\023\013\000\000\023\013\000\000\000\000\000\000\000\000\000\000\000\000\377\000\377\000\000\000' > '" .. dossier .. "/logo.png'")
ici = fichier.courant()
fichier.changer(dossier)
montrer("image", FORMIMAGE_OUVRIR())
fichier.changer(ici)
systeme.executer("rm -rf '" .. dossier .. "'")
montrer("jauge", FORMJAUGE_OUVRIR())
montrer("kanban", FORMKANBAN_OUVRIR())
montrer("liste", FORMLISTE_OUVRIR())
montrer("markdown", FORMMARKDOWN_OUVRIR())
montrer("mosaique", FORMMOSAIQUE_OUVRIR())
montrer("notation", FORMNOTATION_OUVRIR())
montrer("onglets", FORMONGLETS_OUVRIR())
montrer("page", FORMPAGE_OUVRIR())
montrer("panneau", FORMPANNEAU_OUVRIR())
montrer("plage", FORMPLAGE_OUVRIR())
montrer("radio", FORMRADIO_OUVRIR())
montrer("saisie", FORMSAISIE_OUVRIR())
montrer("separateur", FORMSEPARATEUR_OUVRIR())
montrer("tableau", FORMTABLEAU_OUVRIR())
