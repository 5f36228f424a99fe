// Methods of the controls whose items are named by a path or an option
// number: tab pages, tree nodes, menu-bar entries, check-box and radio
// options. Paths are levels joined by a tab (interface.sep); `pathOf`
// is the one reader of the forms a program may write them in.

#include "gui/app/api_lists.h"
#include "gui/app/api_options.h"
#include "gui/controls/tab.h"
#include "gui_package/ui.h"

namespace varno::ui {

namespace api = kbgui::api;

std::string pathOf(Interp& ctx, const ValueList& args, int64_t from) {
  std::vector<std::string> levels = strs(ctx, args, from);
  if (levels.empty()) return "";
  if (levels.size() == 1) {
    std::string& one = levels[0];
    if (one.find('\t') != std::string::npos || one.find('/') == std::string::npos) return one;
    for (char& ch : one)
      if (ch == '/') ch = '\t';  // every piece a level, empty ones kept
    return one;
  }
  std::string path = levels[0];
  for (size_t i = 1; i < levels.size(); i++) path += '\t' + levels[i];
  return path;
}

namespace {

// --- onglets ----------------------------------------------------------------------

// A page is a container of its own kind ("page"); the tab adds it under
// the GUI lock, so this works before and after the tab is placed.
ValueList ajouterpage(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  std::string title = checkStr(ctx, args, 2);
  std::string layout = optStr(ctx, args, 3, "vertical");
  auto tab = std::dynamic_pointer_cast<kbgui::Tab>(c.control);
  if (!tab) rtError("« ajouterpage » : onglets attendu");  // unreachable through the kind's table
  return {newCtl(ctx, kbgui::addPage(tab, title, layoutOf(layout), 2), "page")};
}

constexpr NativeDef kTab[] = {
    {"ajouterpage", "onglets:ajouterpage(titre, [disposition])", "Ajoute une page ; renvoie son conteneur.",
     ajouterpage},
};

// --- arbre --------------------------------------------------------------------------

ValueList ajouterNoeud(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  api::treeAdd(targetOf(c), pathOf(ctx, args, 2), false);
  return {};
}

ValueList supprimerNoeud(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  api::treeDelete(targetOf(c), pathOf(ctx, args, 2));
  return {};
}

ValueList viderArbre(Interp& ctx, const ValueList& args) {
  api::treeDeleteAll(targetOf(self(ctx, args)));
  return {};
}

ValueList deplier(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  api::treeExpand(targetOf(c), pathOf(ctx, args, 2));
  return {};
}

ValueList replier(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  api::treeCollapse(targetOf(c), pathOf(ctx, args, 2));
  return {};
}

ValueList estdeplie(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  return {boolV(api::treeIsExpanded(targetOf(c), pathOf(ctx, args, 2)))};
}

ValueList selectionnerNoeud(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  api::treeSelectPlus(targetOf(c), pathOf(ctx, args, 2));
  return {};
}

ValueList nombreNoeuds(Interp& ctx, const ValueList& args) { return {intV(api::treeCount(targetOf(self(ctx, args))))}; }

constexpr NativeDef kTree[] = {
    {"ajouter", "arbre:ajouter(chemin...)", "Ajoute un nœud (\"A\", \"B\" ou \"A/B\").", ajouterNoeud},
    {"deplier", "arbre:deplier(chemin...)", "Déplie.", deplier},
    {"replier", "arbre:replier(chemin...)", "Replie.", replier},
    {"supprimer", "arbre:supprimer(chemin...)", "Supprime.", supprimerNoeud},
    {"vider", "arbre:vider()", "Vide.", viderArbre},
    {"estdeplie", "", "", estdeplie},
    {"selectionner", "", "", selectionnerNoeud},
    {"nombre", "", "", nombreNoeuds},
};

// --- barremenu --------------------------------------------------------------------------

ValueList ajouterMenu(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  api::menuAdd(targetOf(c), pathOf(ctx, args, 2));
  return {};
}

constexpr NativeDef kMenu[] = {
    {"ajouter", "barremenu:ajouter(chemin...)",
     "Ajoute un élément de menu (\"Fichier\", \"Ouvrir\") ; le choix arrive dans surselection (ev.chemin).",
     ajouterMenu},
};

// --- cases and radio ----------------------------------------------------------------------

ValueList coche(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  return {boolV(api::checkBoxValue(targetOf(c), optInt(ctx, args, 2, 1)))};
}

ValueList cocher(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  int64_t i = checkInt(ctx, args, 2);
  bool on = optBool(args, 3, true);
  api::checkBoxSet(targetOf(c), i, on);
  return {};
}

ValueList ajouteroptionCase(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  api::checkBoxAdd(targetOf(c), checkStr(ctx, args, 2), false);
  return {};
}

ValueList ajouteroptionRadio(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  api::radioAdd(targetOf(c), checkStr(ctx, args, 2));
  return {};
}

constexpr NativeDef kCheck[] = {
    {"coche", "cases:coche([i])", "État d'une case.", coche},
    {"cocher", "cases:cocher(i, [b])", "Coche une case.", cocher},
    {"ajouteroption", "", "", ajouteroptionCase},
};

constexpr NativeDef kRadio[] = {
    {"ajouteroption", "", "", ajouteroptionRadio},
};

}  // namespace

std::span<const NativeDef> tabMethods() { return kTab; }
std::span<const NativeDef> treeMethods() { return kTree; }
std::span<const NativeDef> menuMethods() { return kMenu; }
std::span<const NativeDef> checkMethods() { return kCheck; }
std::span<const NativeDef> radioMethods() { return kRadio; }

}  // namespace varno::ui
