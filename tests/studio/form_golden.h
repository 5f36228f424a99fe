// The golden forms: the "Clients" form of a new design, and one form per
// built-in kind whose control has every property away from its default
// (its window too), bound to a handler. Shared by the golden test and the
// script test that runs the files.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "studio/formdesigner/form_catalogue.h"
#include "studio/formdesigner/form_model.h"
#include "studio/formdesigner/form_names.h"

namespace varno::golden {

// Names whose sensible value depends on the kind are settled first, then booleans are flipped, and
// the shared table answers last. That final lookup uses at(), which throws for a name it lacks, so
// a new non-boolean property in the catalogue needs an entry in the table or a branch of its own.
inline std::string awayFrom(const std::string& kind, const PropDef& p) {
  static const std::map<std::string, std::string> byName = {
      {"titre", "Titre modifi\u00e9"},
      {"largeur", "720"},
      {"hauteur", "360"},
      {"theme", "linux"},
      {"etat", "grise"},
      {"etirer", "true"},
      {"ancrage", "haut"},
      {"genre", "lignes"},
      {"alignement", "droite"},
      {"defilement", "automatique"},
      {"min", "5"},
      {"max", "95"},
      {"basse", "30"},
      {"haute", "70"},
      {"marge", "4"},
      {"espacement", "6"},
      {"largeurfixe", "150"},
      {"hauteurfixe", "40"},
      {"x", "12"},
      {"y", "8"},
      {"poids", "1"},
      {"position", "0.25"},
      {"indication", "Votre nom"},
      {"chemin", "logo.png"},
      {"date", "20240315"},
      {"libelle", "Valider"},
      {"infobulle", "Aide\tici"},
      {"couleur", "#112233"},
      {"fond", "#AABBCCDD"},
      {"options", "Rouge;Vert;Bleu"},
      {"elements", "Alpha;B\u00eata"},
      {"noeuds", "Europe;Europe/France"},
      {"listes", "Id\u00e9es;Faites"},
      {"menus", "Fichier/Nouveau;Aide/Index"},
      {"selection", "2"},
  };
  if (p.name == "disposition") return kind == "fenetre" ? "absolue" : "grille";
  if (p.name == "colonnes") {
    if (kind == "tableau") return "Nom;Prix;Stock";
    // The three entries differ in shape on purpose: a key with a title, a spaced key and title
    // followed by a third part, and a bare key.
    if (kind == "grille") return "code:Code;libelle : Libell\u00e9 : ignor\u00e9;prix";
    return "3";
  }
  if (p.name == "valeur") {
    static const std::map<std::string, std::string> v = {
        {"compteur", "7"}, {"curseur", "25"}, {"jauge", "60"}, {"notation", "4"}, {"ascenseur", "30"}};
    return v.at(kind);
  }
  if (p.name == "texte") {
    if (kind == "saisie") return "Bonjour \"monde\"";
    if (kind == "codebarre") return "ABC-123";
    return "# Titre\n\nPlus **fort**.";
  }
  // The default is read through isTrue, so any accepted spelling of true flips to "false" and
  // everything else to "true".
  if (p.kind == pkBool) return isTrue(p.defaultValue) ? "false" : "true";
  return byName.at(p.name);
}

inline void setAll(FormNode& n) {
  for (const PropDef& p : allProps(n.kind)) setProp(n, p.name, awayFrom(n.kind, p));
}

inline std::string capitalised(std::string s) {
  // Needs a non-empty name starting with an ASCII lower-case letter: 'b' - 'a' + 'A' gives 'B', so
  // "bouton" becomes "Bouton".
  s[0] = char(s[0] - 'a' + 'A');
  return s;
}

// Every built-in kind, in catalogue order.
inline std::vector<std::string> kinds() {
  std::vector<std::string> out;
  for (const PaletteEntry& e : paletteEntries())
    if (e.base == e.kind) out.push_back(e.kind);
  return out;
}

inline FormModelP clients() { return newModel("Clients"); }

inline FormModelP formFor(const std::string& kind) {
  FormModelP m = newModel(capitalised(kind));
  setAll(*m->root);
  m->code = "code_" + kind;
  setHandler(*m->root, "surouverture", "quandouverture");
  // uniqueName sees the nodes already attached to the form, so each node must be appended before
  // the next name is asked for. That is how the two labels of a "separateur" get different names.
  auto add = [&](const FormNodeP& parent, const std::string& k) {
    FormNodeP n = newNode(k, uniqueName(*m, k));
    appendChild(parent, n);
    return n;
  };
  FormNodeP holder = m->root;
  // A page is placed inside a tab control rather than directly on the window.
  if (kind == "page") holder = add(m->root, "onglets");
  FormNodeP c = add(holder, kind);
  setAll(*c);
  setHandler(*c, "surclic", "quandclic");
  // Tabs get a page that holds the label, and a separator gets one label for each side, so both
  // are handled before the general container case.
  if (kind == "onglets")
    add(add(c, "page"), "etiquette");
  else if (kind == "separateur")
    add(c, "etiquette"), add(c, "etiquette");
  else if (isContainerKind(kind))
    add(c, "etiquette");
  return m;
}

}  // namespace varno::golden
