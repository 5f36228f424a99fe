// Methods of the data views: chart, calendar, kanban, tree map, Gantt
// chart and scrolling panel. Each reads its arguments in order (the first
// bad one is the one reported), then makes one call of the toolkit by the
// control's id; the toolkit ignores numbers out of range and controls not
// yet in a window, giving -1 where a count is expected.

#include "gui/app/api_options.h"
#include "gui/app/panel_api.h"
#include "gui_package/data_views.h"
#include "gui_package/ui.h"

namespace varno::ui {

namespace api = kbgui::api;

namespace {

ValueList ajouterdonnee(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  int64_t series = checkInt(ctx, args, 2);
  int64_t category = checkInt(ctx, args, 3);
  double value = checkNum(ctx, args, 4);
  api::grAddData(targetOf(c), series, category, value);
  return {};
}

ValueList libellecategorie(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  int64_t i = checkInt(ctx, args, 2);
  std::string text = checkStr(ctx, args, 3);
  api::grCategoryLabel(targetOf(c), i, text);
  return {};
}

ValueList libelleserie(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  int64_t i = checkInt(ctx, args, 2);
  std::string text = checkStr(ctx, args, 3);
  api::grSeriesLabel(targetOf(c), i, text);
  return {};
}

ValueList fixergenre(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  std::string kind = checkStr(ctx, args, 2);
  api::grType(targetOf(c), static_cast<uint8_t>(chartKindOf(kind)));
  return {};
}

ValueList afficher(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  int64_t year = checkInt(ctx, args, 2);
  int64_t month = checkInt(ctx, args, 3);
  api::calendarShow(targetOf(c), year, month);
  return {};
}

ValueList ajouterliste(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  std::string title = checkStr(ctx, args, 2);
  return {intV(api::kanbanAddList(targetOf(c), title))};
}

ValueList kanbanAjouter(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  int64_t list = checkInt(ctx, args, 2);
  std::string text = checkStr(ctx, args, 3);
  return {intV(api::kanbanAdd(targetOf(c), list, text))};
}

ValueList mosaiqueAjouter(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  std::string label = checkStr(ctx, args, 2);
  double value = checkNum(ctx, args, 3);
  api::treeMapAdd(targetOf(c), label, value);
  return {};
}

ValueList ajoutertache(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  std::string label = checkStr(ctx, args, 2);
  double start = checkNum(ctx, args, 3);
  double duration = checkNum(ctx, args, 4);
  double progress = optNum(ctx, args, 5, 0);
  return {intV(api::ganttAddTask(targetOf(c), label, start, duration, progress))};
}

// The progress is a fraction: the toolkit clamps it to 0..1.
ValueList fixeravancement(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  int64_t task = checkInt(ctx, args, 2);
  double progress = checkNum(ctx, args, 3);
  api::ganttSetProgress(targetOf(c), task, progress);
  return {};
}

ValueList defilera(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  double x = checkNum(ctx, args, 2);
  double y = checkNum(ctx, args, 3);
  api::panelScrollTo(targetOf(c), x, y);
  return {};
}

ValueList defilerde(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  double dx = checkNum(ctx, args, 2);
  double dy = checkNum(ctx, args, 3);
  api::panelScrollBy(targetOf(c), dx, dy);
  return {};
}

ValueList rendrevisible(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  Ctl& child = ctlOf(arg(args, 2), "contrôle");
  api::panelEnsureVisible(targetOf(c), targetOf(child));
  return {};
}

// The rows by kind, in registration order; a row without signature has no
// documentation pair.
constexpr NativeDef kGrapheRows[] = {
    {"ajouterdonnee", "graphe:ajouterdonnee(serie, categorie, valeur)", "Ajoute une donnée.", ajouterdonnee},
    {"libellecategorie", "graphe:libellecategorie(i, texte)", "Libellé de catégorie.", libellecategorie},
    {"libelleserie", "graphe:libelleserie(i, texte)", "Libellé de série.", libelleserie},
    {"fixergenre", "graphe:fixergenre(genre)", "Genre de graphe.", fixergenre},
};
constexpr NativeDef kCalendrierRows[] = {{"afficher", "", "", afficher}};
constexpr NativeDef kKanbanRows[] = {
    {"ajouterliste", "", "", ajouterliste},
    {"ajouter", "", "", kanbanAjouter},
};
constexpr NativeDef kMosaiqueRows[] = {{"ajouter", "", "", mosaiqueAjouter}};
constexpr NativeDef kGanttRows[] = {
    {"ajoutertache", "", "", ajoutertache},
    {"fixeravancement", "", "", fixeravancement},
};
constexpr NativeDef kPanneauRows[] = {
    {"defilera", "panneau:defilera(x, y)", "Fait défiler.", defilera},
    {"defilerde", "", "", defilerde},
    {"rendrevisible", "", "", rendrevisible},
};

}  // namespace

std::span<const NativeDef> chartMethods() { return kGrapheRows; }
std::span<const NativeDef> calendarMethods() { return kCalendrierRows; }
std::span<const NativeDef> kanbanMethods() { return kKanbanRows; }
std::span<const NativeDef> treeMapMethods() { return kMosaiqueRows; }
std::span<const NativeDef> ganttMethods() { return kGanttRows; }
std::span<const NativeDef> panelMethods() { return kPanneauRows; }

}  // namespace varno::ui
