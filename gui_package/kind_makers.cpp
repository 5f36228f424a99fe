// The kinds' makers. Each reads its values by the names of its row and
// builds the control the same way for a program and for the designer's
// preview; what only a program's constructor does (reading a Markdown
// file, warning of a missing picture) waits for `program()`.

#include "gui_package/kind_makers.h"

#include <algorithm>

#include "gui/controls/bar_code.h"
#include "gui/controls/button.h"
#include "gui/controls/calendar.h"
#include "gui/controls/cell.h"
#include "gui/controls/chart.h"
#include "gui/controls/check_box.h"
#include "gui/controls/combo_box.h"
#include "gui/controls/gantt.h"
#include "gui/controls/grid/grid_model.h"
#include "gui/controls/image.h"
#include "gui/controls/input.h"
#include "gui/controls/kanban.h"
#include "gui/controls/label.h"
#include "gui/controls/list_box.h"
#include "gui/controls/markdown/markdown_view.h"
#include "gui/controls/menu_bar.h"
#include "gui/controls/panel.h"
#include "gui/controls/progress_bar.h"
#include "gui/controls/radio_button.h"
#include "gui/controls/range_slider.h"
#include "gui/controls/rating.h"
#include "gui/controls/scrollbar.h"
#include "gui/controls/slider.h"
#include "gui/controls/spin.h"
#include "gui/controls/splitter.h"
#include "gui/controls/tab.h"
#include "gui/controls/table.h"
#include "gui/controls/tree_map.h"
#include "gui/controls/tree_view.h"
#include "gui_package/compat.h"
#include "gui_package/data_views.h"
#include "gui_package/grid_package.h"
#include "gui_package/ui.h"

namespace varno::ui {

namespace {

// Splits at every occurrence of sep, keeping empty pieces.
std::vector<std::string> pieces(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

std::string trimmed(const std::string& s) { return std::string(stripAsciiBlanks(s)); }

// One-based position of the chosen item, as an index (the first one for
// anything below).
std::int64_t chosenIndex(const KindValues& v) { return std::max<std::int64_t>(0, v.integer("selection") - 1); }

}  // namespace

std::shared_ptr<kbgui::Control> makeLabel(const KindValues& v) {
  return kbgui::newLabel(v.text("libelle"), alignOf(v.text("alignement")), false);
}

std::shared_ptr<kbgui::Control> makeButton(const KindValues& v) {
  return kbgui::newButton(v.text("libelle"), v.truth("defaut"), v.truth("annuler"));
}

std::shared_ptr<kbgui::Control> makeInput(const KindValues& v) {
  const std::string text = v.text("texte");
  const std::string hint = v.text("indication");
  if (v.truth("multiligne")) return newMultilineEdit(text);  // a multi-line input shows no hint
  return kbgui::newEdit(text, kbgui::InputKind::ikText, false, hint);
}

std::shared_ptr<kbgui::Control> makeCheckBox(const KindValues& v) {
  std::vector<std::string> options = v.list("options");
  // In the designer a check box without options still shows one box to
  // pick; a program's stays as it made it.
  if (options.empty() && !v.program()) options.emplace_back();
  return kbgui::newCheckBox(options, false);
}

std::shared_ptr<kbgui::Control> makeRadio(const KindValues& v) {
  return kbgui::newRadioButton(v.list("options"), chosenIndex(v), false);
}

std::shared_ptr<kbgui::Control> makeCombo(const KindValues& v) {
  return kbgui::newComboBox(v.list("elements"), chosenIndex(v));
}

std::shared_ptr<kbgui::Control> makeListBox(const KindValues& v) {
  return kbgui::newListBox(v.list("elements"), v.truth("multi"));
}

std::shared_ptr<kbgui::Control> makeSpin(const KindValues& v) {
  return kbgui::newSpin(v.number("valeur"), v.number("min"), v.number("max"), 1);
}

std::shared_ptr<kbgui::Control> makeSlider(const KindValues& v) {
  return kbgui::newSlider(v.number("valeur"), v.number("min"), v.number("max"), 1, false);
}

std::shared_ptr<kbgui::Control> makeRangeSlider(const KindValues& v) {
  return kbgui::newRangeSlider(v.number("basse"), v.number("haute"), v.number("min"), v.number("max"), 1);
}

std::shared_ptr<kbgui::Control> makeGauge(const KindValues& v) {
  return kbgui::newProgressBar(v.number("valeur"), v.number("min"), v.number("max"), true);
}

std::shared_ptr<kbgui::Control> makeRating(const KindValues& v) { return kbgui::newRating(5, v.number("valeur")); }

std::shared_ptr<kbgui::Control> makeScrollbar(const KindValues& v) {
  return kbgui::newScrollbar(v.number("min"), v.number("max"), 10, true);
}

std::shared_ptr<kbgui::Control> makeImage(const KindValues& v) {
  const std::string path = v.text("chemin");
  if (Interp* ctx = v.program()) warnImageFile(*ctx, path, "image");
  return newImageCompat(path);
}

std::shared_ptr<kbgui::Control> makeBarCode(const KindValues& v) { return newBarCodeCompat(v.text("texte")); }

// A date text of 8 digits selects that day; the calendar takes anything
// else as today.
std::shared_ptr<kbgui::Control> makeCalendar(const KindValues& v) { return kbgui::newCalendar(v.text("date")); }

std::shared_ptr<kbgui::Control> makeChart(const KindValues& v) {
  return kbgui::newChart(chartKindOf(v.text("genre")), v.text("titre"));
}

std::shared_ptr<kbgui::Control> makeMarkdown(const KindValues& v) {
  std::string text = v.text("texte");
  const std::string file = v.text("fichier");
  if (Interp* ctx = v.program(); ctx && !file.empty()) text = readMarkdown(*ctx, file, "interface.markdown");
  return kbgui::markdown::newMarkdownView(text);
}

// Each node is a "/" path; every level of it that is not there yet is
// added, opened.
std::shared_ptr<kbgui::Control> makeTree(const KindValues& v) {
  auto tree = kbgui::newTreeView();
  for (const std::string& item : v.list("noeuds")) {
    std::string path;
    const std::vector<std::string> levels = pieces(item, '/');
    for (std::size_t k = 0; k < levels.size(); ++k) {
      if (k > 0) path += '\t';
      path += trimmed(levels[k]);
      if (!tree->findPath(path)) tree->addPath(path)->expanded = true;
    }
  }
  return tree;
}

std::shared_ptr<kbgui::Control> makeTable(const KindValues& v) {
  auto table = kbgui::newTable(false);
  for (const std::string& item : v.list("colonnes")) table->addColumn(item, 120, kbgui::TextAlign::Left);
  return table;
}

// A grid starts not editable unless asked: a program opens editing with
// fixermodifiable or the column and row modes. A column reads "nom:Titre".
std::shared_ptr<kbgui::Control> makeGrid(const KindValues& v) {
  auto grid = kbgui::newGrid(v.truth("multi"), v.truth("modifiable"), fillModeOf(v.text("remplissage")));
  for (const std::string& item : v.list("colonnes")) {
    const std::vector<std::string> parts = pieces(item, ':');
    const std::string name = trimmed(parts[0]);
    const std::string caption = parts.size() > 1 ? trimmed(parts[1]) : name;
    kbgui::addColumn(*grid, name, caption, 0, 120, {}, -1);
  }
  return grid;
}

std::shared_ptr<kbgui::Control> makeMenuBar(const KindValues& v) {
  auto menu = kbgui::newMenuBar();
  for (std::string item : v.list("menus")) {
    std::replace(item.begin(), item.end(), '/', '\t');
    menu->addMenuPath(item);
  }
  return menu;
}

std::shared_ptr<kbgui::Control> makeKanban(const KindValues& v) {
  auto board = kbgui::newKanban();
  for (const std::string& item : v.list("listes")) board->lists.push_back(kbgui::KanbanList{item, {}});
  return board;
}

std::shared_ptr<kbgui::Control> makeTreeMap(const KindValues&) { return kbgui::newTreeMap(); }

std::shared_ptr<kbgui::Control> makeGantt(const KindValues&) { return kbgui::newGantt(); }

// A margin or spacing of -1 is the theme's.
std::shared_ptr<kbgui::Control> makeContainer(const KindValues& v) {
  return kbgui::newContainer(layoutOf(v.text("disposition")), int(v.integer("colonnes")), -1, -1);
}

std::shared_ptr<kbgui::Control> makeFrame(const KindValues& v) {
  return kbgui::newCell(layoutOf(v.text("disposition")), v.text("titre"), int(v.integer("colonnes")));
}

std::shared_ptr<kbgui::Control> makePanel(const KindValues& v) {
  return kbgui::newPanel(layoutOf(v.text("disposition")), barModeOf(v.text("defilement")), int(v.integer("colonnes")),
                         -1, -1);
}

// Vertical means the two panes side by side, divided by a vertical bar.
std::shared_ptr<kbgui::Control> makeSplitter(const KindValues& v) {
  return kbgui::newSplitter(v.truth("vertical") ? 1 : 0, v.number("position"));
}

std::shared_ptr<kbgui::Control> makeTabs(const KindValues&) { return kbgui::newTab(); }

// A tab's page: a container without a margin of its own, titled.
std::shared_ptr<kbgui::Control> makePage(const KindValues& v) {
  auto page = kbgui::newContainer(layoutOf(v.text("disposition")), int(v.integer("colonnes")), 0, -1);
  page->text = v.text("titre");
  return page;
}

std::shared_ptr<kbgui::Window> makeWindow(const KindValues& v) {
  const kbgui::Theme theme = themeOf(v.text("theme"), v.truth("sombre"));
  return kbgui::newWindow(v.text("titre"), kbgui::windowSide(v.integer("largeur")),
                          kbgui::windowSide(v.integer("hauteur")), scriptHandler, theme,
                          layoutOf(v.text("disposition")));
}

}  // namespace varno::ui
