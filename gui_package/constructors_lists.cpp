// Constructors of the item-holding controls and of the containers that
// arrange other controls (tabs, splitter, frame). Like every constructor,
// each makes its control outside any window: items, rows and nodes can
// only be added once the control is placed.

#include "gui/controls/cell.h"
#include "gui/controls/combo_box.h"
#include "gui/controls/list_box.h"
#include "gui/controls/menu_bar.h"
#include "gui/controls/splitter.h"
#include "gui/controls/tab.h"
#include "gui/controls/table.h"
#include "gui/controls/tree_view.h"
#include "gui_package/ui.h"

namespace varno::ui {

namespace {

ValueList liste(Interp& ctx, const ValueList& args) {
  return {newCtl(ctx, kbgui::newListBox({}, optBool(args, 1, false)), "liste")};
}

// A combo box starts on its first item (none when it has no item).
ValueList combo(Interp& ctx, const ValueList& args) {
  return {newCtl(ctx, kbgui::newComboBox(strs(ctx, args, 1), 0), "combo")};
}

ValueList tableau(Interp& ctx, const ValueList&) { return {newCtl(ctx, kbgui::newTable(false), "tableau")}; }

ValueList arbre(Interp& ctx, const ValueList&) { return {newCtl(ctx, kbgui::newTreeView(), "arbre")}; }

ValueList barremenu(Interp& ctx, const ValueList&) { return {newCtl(ctx, kbgui::newMenuBar(), "barremenu")}; }

ValueList onglets(Interp& ctx, const ValueList&) { return {newCtl(ctx, kbgui::newTab(), "onglets")}; }

// Options {vertical = vrai, position = 0.5}: vertical means the two panes
// side by side, divided by a vertical bar.
ValueList separateur(Interp& ctx, const ValueList& args) {
  const LTable* opts = asTable(arg(args, 1));
  bool vertical = optField(opts, "vertical", true);
  double position = optField(opts, "position", 0.5);
  return {newCtl(ctx, kbgui::newSplitter(vertical ? 1 : 0, position), "separateur")};
}

ValueList cadre(Interp& ctx, const ValueList& args) {
  std::string title = optStr(ctx, args, 1, "");
  std::string layout = optStr(ctx, args, 2, "vertical");
  return {newCtl(ctx, kbgui::newCell(layoutOf(layout), title, 2), "cadre")};
}

constexpr NativeDef kListConstructorRows[] = {
    {"liste", "interface.liste([multi])", "Liste.", liste},
    {"combo", "interface.combo(element, ...)", "Liste déroulante.", combo},
    {"tableau", "interface.tableau()", "Tableau simple.", tableau},
    {"arbre", "interface.arbre()", "Arbre.", arbre},
    {"barremenu", "interface.barremenu()", "Barre de menus.", barremenu},
    {"onglets", "interface.onglets()", "Onglets.", onglets},
    {"separateur", "interface.separateur{vertical=, position=}", "Séparateur (deux enfants).", separateur},
    {"cadre", "interface.cadre(titre, [disposition])", "Cadre de groupe.", cadre},
};

}  // namespace

std::span<const NativeDef> listConstructors() { return kListConstructorRows; }

}  // namespace varno::ui
