// The package opener, the documentation table, the theme and layout word
// tables and the hand-off test of the program runner.

#include "gui_package/pkg_interface.h"

#include <algorithm>
#include <iterator>
#include <mutex>

#include "gui_package/compat.h"
#include "gui_package/data_views.h"
#include "gui_package/dialogs.h"
#include "gui_package/grid_package.h"
#include "gui_package/constructors.h"
#include "gui_package/kinds.h"
#include "gui_package/method_rows.h"
#include "gui_package/ui.h"
#include "lang/api.h"

namespace varno {

namespace ui {

kbgui::Theme themeOf(const std::string& name, bool dark) {
  std::string n = asciiLower(name);
  if (n == "natif" || n == "native" || n == "windows" || n == "windows11") return kbgui::themeNative(dark);
  if (n == "linux" || n == "gnome" || n == "adwaita") return kbgui::themeLinux(dark);
  if (n == "macos" || n == "mac") return kbgui::themeMacOS(dark);
  return themeFor(dark);
}

kbgui::LayoutKind layoutOf(const std::string& name) {
  using L = kbgui::LayoutKind;
  std::string n = asciiLower(name);
  if (n == "absolue" || n == "absolu" || n == "absolute") return L::LayoutAbsolute;
  if (n == "horizontal" || n == "h" || n == "ligne" || n == "rangee" || n == "row") return L::LayoutHorizontal;
  if (n == "grille" || n == "grid") return L::LayoutGrid;
  if (n == "flux" || n == "flow") return L::LayoutFlow;
  if (n == "bordure" || n == "border") return L::LayoutDock;
  if (n == "pile" || n == "stack") return L::LayoutStack;
  return L::LayoutVertical;
}

bool loopNeeded(Interp& ctx) {
  auto state = findUiState(ctx);
  return state && !state->loopRan && openWindows(ctx) > 0;
}

bool loopFailed(Interp& ctx) {
  auto state = findUiState(ctx);
  return state && state->loopFailed;
}

}  // namespace ui

namespace {

using namespace ui;

// The package's functions in the order of its table: the constructors,
// the application functions, the dialogs. A name that no function table
// holds yet is left out of the table and of the documentation.
constexpr std::string_view kTableOrder[] = {
    "fenetre",        "etiquette",  "bouton",    "saisie",        "cases",
    "radio",          "liste",      "combo",     "tableau",       "arbre",
    "grille",         "jauge",      "curseur",   "plage",         "ascenseur",
    "compteur",       "notation",   "image",     "codebarre",     "graphe",
    "calendrier",     "kanban",     "mosaique",  "gantt",         "barremenu",
    "onglets",        "separateur", "conteneur", "colonne",       "rangee",
    "superconteneur", "cadre",      "panneau",   "pdf",           "editeur",
    "markdown",       "concepteur", "etat",      "paletteetat",   "palette",
    "executer",       "quitter",    "icone",     "fenetres",      "tracer",
    "alerte",         "confirmer",  "demander",  "ouvrirfichier", "enregistrerfichier",
    "rechercher",     "couleur",    "police",
};

// The same functions in the order of the documentation: the window and
// the application functions first, the designers' constructors last (after
// the methods, with their own).
constexpr std::string_view kDocHead[] = {
    "fenetre",       "executer",
    "quitter",       "fenetres",
    "icone",         "tracer",
    "etiquette",     "bouton",
    "saisie",        "cases",
    "radio",         "liste",
    "combo",         "tableau",
    "arbre",         "grille",
    "jauge",         "curseur",
    "plage",         "ascenseur",
    "compteur",      "notation",
    "image",         "codebarre",
    "graphe",        "calendrier",
    "kanban",        "mosaique",
    "gantt",         "barremenu",
    "onglets",       "separateur",
    "conteneur",     "colonne",
    "rangee",        "superconteneur",
    "cadre",         "panneau",
    "pdf",           "editeur",
    "markdown",      "alerte",
    "confirmer",     "demander",
    "ouvrirfichier", "enregistrerfichier",
    "rechercher",    "couleur",
    "police",
};
constexpr std::string_view kDocTail[] = {"concepteur", "palette", "etat", "paletteetat"};

constexpr NativeDef kSepDoc[] = {
    {"sep", "interface.sep", "Séparateur des chemins d'arbre et de menu."},
};
constexpr NativeDef kDestroyDoc[] = {
    {"detruire", "c:detruire()", "Retire le contrôle (et son contenu) de sa fenêtre."},
};

// Function tables, searched in this order (see ui.h). A module that adds
// functions adds its table here, before the placeholders. Gathered once:
// start-up looks up every documented function here, and each program that
// opens the package every function of its table.
std::span<const std::span<const NativeDef>> functionTables() {
  static const std::span<const NativeDef> tables[] = {
      basicConstructors(),        kindConstructors(),           pdfConstructors(),    appFunctions(), dialogRows(),
      formDesignerConstructors(), reportDesignerConstructors(), pendingConstructors()};
  return tables;
}

bool listed(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

const NativeDef* functionRow(std::string_view name) {
  for (std::span<const NativeDef> t : functionTables())
    for (const NativeDef& row : t)
      if (row.name == name && row.fn) return &row;
  return nullptr;
}

// Every documented row, in the documentation's order.
std::vector<NativeDef> docRows() {
  std::vector<NativeDef> out;
  auto addFn = [&](std::string_view name) {
    if (const NativeDef* row = functionRow(name)) out.push_back(*row);
  };
  for (std::string_view n : kDocHead) addFn(n);
  for (const NativeDef& row : kindConstructors())
    if (!listed(kDocHead, row.name)) out.push_back(row);  // a kind newer than the table's order
  out.insert(out.end(), std::begin(kSepDoc), std::end(kSepDoc));
  std::vector<const MethodRow*> seen;  // "liste" and "combo" share one table
  for (const KindMethods& k : methodKinds()) {
    if (k.kind == "concepteur" || k.kind == "etat") continue;  // with the designers' constructors, at the end
    if (!k.rows.empty() && std::find(seen.begin(), seen.end(), k.rows.data()) != seen.end()) continue;
    seen.push_back(k.rows.data());
    for (const NativeDef& row : registeredRows(k)) out.push_back(row);
  }
  out.insert(out.end(), std::begin(kDestroyDoc), std::end(kDestroyDoc));
  out.insert(out.end(), editorLateDocs().begin(), editorLateDocs().end());
  // The form designer's methods follow its constructor and palette, but
  // for ajouterpersonnalise, which ends the table.
  std::vector<NativeDef> last;
  for (std::string_view n : kDocTail) {
    addFn(n);
    if (n == "paletteetat") out.insert(out.end(), reportDesignerMethods().begin(), reportDesignerMethods().end());
    if (n != "palette") continue;
    for (const NativeDef& row : formDesignerMethods()) (row.name == "ajouterpersonnalise" ? last : out).push_back(row);
  }
  out.insert(out.end(), last.begin(), last.end());
  return out;
}

Value openInterface(Interp& ctx) {
  Ref<Interp> self(&ctx);  // the closer's environment
  defineMethods();
  controlMeta(*uiState(ctx));
  registerInterp(ctx);
  addCloser(ctx, nullptr, [self] { unregisterInterp(*self); });

  Ref<LTable> lib = newLib();
  set(*lib, "sep", strV("\t"));
  for (std::string_view name : kTableOrder)
    if (const NativeDef* row = functionRow(name)) fn(*lib, row->name, row->fn);
  for (const NativeDef& row : kindConstructors())
    if (!listed(kTableOrder, row.name)) fn(*lib, row.name, row.fn);
  return tableV(lib);
}

}  // namespace

namespace ui {

std::vector<KindMethods> methodKinds() {
  return {
      {"*", commonMethods(), {}},
      {"fenetre", windowMethods(), {}},
      {"onglets", tabMethods(), {}},
      {"liste", listMethods(), {}},
      {"combo", listMethods(), {}},
      {"tableau", tableMethods(), {}},
      {"arbre", treeMethods(), {}},
      {"barremenu", menuMethods(), {}},
      {"cases", checkMethods(), {}},
      {"radio", radioMethods(), {}},
      {"graphe", chartMethods(), {}},
      {"calendrier", calendarMethods(), {}},
      {"kanban", kanbanMethods(), {}},
      {"mosaique", treeMapMethods(), {}},
      {"gantt", ganttMethods(), {}},
      {"panneau", panelMethods(), {}},
      {"grille", gridMethodRows(), {}},
      {"grille", gridExchangeMethodRows(), {}},
      {"pdf", pdfMethods(), {}},
      {"editeur", {}, editorMethods()},
      {"markdown", markdownMethods(), {}},
      {"concepteur", {}, formDesignerMethods()},
      {"etat", {}, reportDesignerMethods()},
  };
}

std::vector<NativeDef> registeredRows(const KindMethods& k) {
  std::vector<NativeDef> out;
  for (const MethodRow& r : k.rows) out.push_back(r.def);
  out.insert(out.end(), k.above.begin(), k.above.end());
  return out;
}

}  // namespace ui

void initInterface() {
  // Once per process: a second registration would list every row twice.
  static std::once_flag once;
  std::call_once(once, [] {
    registerPackage({"interface", "Interface graphique kbgui", false, openInterface, [] {
                       std::vector<NativeDef> rows = docRows();
                       return docs("interface", {std::span<const NativeDef>(rows)});
                     }});
  });
}

namespace {

MethodReference methodReference(std::string_view kind, const ui::MethodRow& r) {
  std::string call = std::string(kind == "*" ? "c" : kind == "fenetre" ? "fen" : kind) + ":" + std::string(r.def.name);
  call += r.params.starts_with("{") ? std::string(r.params) : "(" + std::string(r.params) + ")";
  std::string_view text = r.text.empty() ? r.def.description : r.text;
  return {call, std::string(r.kinds), std::string(r.result), std::string(text)};
}

// A method from above the package: its documentation pair, when it has one.
// A method registered without its pair has it among the rows the table
// lists further down (the editor's fixertexte, after c:detruire).
MethodReference aboveReference(std::string_view kind, const NativeDef& d) {
  const NativeDef* pair = &d;
  if (d.signature.empty())
    for (const NativeDef& late : ui::editorLateDocs())
      if (late.name == d.name) pair = &late;
  if (pair->signature.empty()) return {std::string(kind) + ":" + std::string(d.name), "", "", "", false};
  return {std::string(pair->signature), "", "", std::string(pair->description), false};
}

// What the reference's row of events says of the kind: the row whose names
// ("interface.bouton", "interface.concepteur, interface.etat") name its
// constructor.
std::string eventsOf(std::string_view kind, const std::vector<ReferenceRow>& rows) {
  const std::string name = "interface." + std::string(kind);
  for (const ReferenceRow& r : rows) {
    std::string_view names = r.name;
    while (!names.empty()) {
      size_t comma = names.find(", ");
      if (names.substr(0, comma) == name) return r.description;
      names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 2);
    }
  }
  return "";
}

}  // namespace

std::vector<KindReference> interfaceKindReference() {
  const std::vector<ReferenceRow> events = interfaceControlEventRows();
  std::vector<KindReference> out;
  auto entry = [&](std::string_view kind) -> KindReference& {
    for (KindReference& k : out)
      if (k.kind == kind) return k;
    out.push_back({std::string(kind), {}, kind == "*" ? "" : eventsOf(kind, events)});
    return out.back();
  };
  for (const ui::KindMethods& k : ui::methodKinds()) {
    KindReference& ref = entry(k.kind);
    for (const ui::MethodRow& r : k.rows) ref.methods.push_back(methodReference(k.kind, r));
    for (const NativeDef& d : k.above) ref.methods.push_back(aboveReference(k.kind, d));
  }
  for (const ui::ControlKind& k : ui::controlKinds()) entry(k.name);
  return out;
}

bool interfaceLoopNeeded(Interp& ctx) { return ui::loopNeeded(ctx); }

void interfaceRunLoop(Interp& ctx) { ui::runLoop(ctx); }

bool interfaceLoopFailed(Interp& ctx) { return ui::loopFailed(ctx); }

}  // namespace varno
