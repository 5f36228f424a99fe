// Methods of the controls whose items are named by a path or an option
// number: tab pages, tree nodes, menu-bar entries, check-box and radio
// options. Paths are levels joined by a tab (interface.sep); `pathOf`
// is the one reader of the forms a program may write them in.

#include "gui/app/api_lists.h"
#include "gui/app/api_options.h"
#include "gui/controls/tab.h"
#include "gui_package/method_rows.h"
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

constexpr MethodRow kTab[] = {
    row("ajouterpage", "onglets:ajouterpage(titre, [disposition])", "Ajoute une page ; renvoie son conteneur.",
        ajouterpage, "titre, [disposition]", "texte, texte", "contrôle",
        "Ajoute une page (disposition verticale par défaut) ; renvoie son conteneur, où placer ses contrôles."),
};

// --- arbre --------------------------------------------------------------------------

void addNode(const kbgui::Target& t, const std::string& path) { api::treeAdd(t, path, false); }

constexpr MethodRow kTree[] = {
    row("ajouter", "arbre:ajouter(chemin...)", "Ajoute un nœud (\"A\", \"B\" ou \"A/B\").", "chemin...",
        bound<addNode, TreePath>, "Ajoute un nœud et ceux qui lui manquent au-dessus."),
    row("deplier", "arbre:deplier(chemin...)", "Déplie.", "chemin...", bound<api::treeExpand, TreePath>,
        "Déplie un nœud."),
    row("replier", "arbre:replier(chemin...)", "Replie.", "chemin...", bound<api::treeCollapse, TreePath>,
        "Replie un nœud."),
    row("supprimer", "arbre:supprimer(chemin...)", "Supprime.", "chemin...", bound<api::treeDelete, TreePath>,
        "Supprime un nœud et ses enfants."),
    row("vider", "arbre:vider()", "Vide.", "", bound<api::treeDeleteAll>, "Supprime tous les nœuds."),
    row("estdeplie", "", "", "chemin...", bound<api::treeIsExpanded, TreePath>, "Vrai quand le nœud est déplié."),
    row("selectionner", "", "", "chemin...", bound<api::treeSelectPlus, TreePath>, "Sélectionne un nœud."),
    row("nombre", "", "", "", bound<api::treeCount>, "Le nombre de nœuds visibles (ceux des nœuds dépliés compris)."),
};

// --- barremenu --------------------------------------------------------------------------

constexpr MethodRow kMenu[] = {
    row("ajouter", "barremenu:ajouter(chemin...)",
        "Ajoute un élément de menu (\"Fichier\", \"Ouvrir\") ; le choix arrive dans surselection (ev.chemin).",
        "chemin...", bound<api::menuAdd, TreePath>,
        "Ajoute un menu ou un article (le chemin du menu, puis de l'article)."),
};

// --- cases and radio ----------------------------------------------------------------------

void addCheckOption(const kbgui::Target& t, const std::string& text) { api::checkBoxAdd(t, text, false); }

constexpr MethodRow kCheck[] = {
    row("coche", "cases:coche([i])", "État d'une case.", "[i]", bound<api::checkBoxValue, OptInt<1>>,
        "Vrai quand la case i (1 par défaut) est cochée."),
    row("cocher", "cases:cocher(i, [b])", "Coche une case.", "i, [b]", bound<api::checkBoxSet, Int, OptBool<true>>,
        "Coche la case i, ou la décoche quand b est faux."),
    row("ajouteroption", "", "", "texte", bound<addCheckOption, Text>, "Ajoute une case, décochée."),
};

constexpr MethodRow kRadio[] = {
    row("ajouteroption", "", "", "texte", bound<api::radioAdd, Text>, "Ajoute un choix."),
};

}  // namespace

std::span<const MethodRow> tabMethods() { return kTab; }
std::span<const MethodRow> treeMethods() { return kTree; }
std::span<const MethodRow> menuMethods() { return kMenu; }
std::span<const MethodRow> checkMethods() { return kCheck; }
std::span<const MethodRow> radioMethods() { return kRadio; }

}  // namespace varno::ui
