// The constructors of the data views and of the Markdown view, with their
// word tables and the path rule of the files they read.

#include <cstdio>
#include <filesystem>

#include "gui/controls/calendar.h"
#include "gui/controls/markdown/markdown_view.h"
#include "gui_package/compat.h"
#include "gui_package/data_views.h"
#include "gui_package/ui.h"

namespace varno::ui {

kbgui::ChartKind chartKindOf(const std::string& name) {
  using K = kbgui::ChartKind;
  std::string n = asciiLower(name);
  if (n == "lignes" || n == "courbe" || n == "line") return K::ChartLines;
  if (n == "aires" || n == "aire" || n == "area") return K::ChartArea;
  if (n == "secteurs" || n == "camembert" || n == "pie") return K::ChartPie;
  return K::ChartColumns;
}

kbgui::PanelBarMode barModeOf(const std::string& name) {
  using M = kbgui::PanelBarMode;
  std::string n = asciiLower(name);
  if (n == "automatique" || n == "automatic") return M::BarsOverlay;
  if (n == "masque" || n == "cache" || n == "hidden") return M::BarsHidden;
  return M::BarsClassic;
}

std::string programPath(Interp& ctx, const std::string& path) {
  namespace fs = std::filesystem;
  fs::path p(path);
  if (p.is_absolute()) return path;
  fs::path base;
  if (!ctx.mainPath.empty()) {
    base = fs::path(ctx.mainPath).parent_path();
  } else {
    std::error_code ec;
    base = fs::current_path(ec);
  }
  return (base / p).string();
}

std::string readMarkdown(Interp& ctx, const std::string& path, const std::string& fname) {
  std::string full = programPath(ctx, path);
  auto cannot = [&]() { rtError(fname + " : lecture impossible de « " + full + " »"); };
  std::FILE* f = std::fopen(full.c_str(), "rb");
  if (!f) cannot();
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  bool failed = std::ferror(f) != 0;  // a folder opens but cannot be read
  std::fclose(f);
  if (failed) cannot();
  return text;
}

ValueList graphe(Interp& ctx, const ValueList& args) {
  std::string kind = optStr(ctx, args, 1, "colonnes");
  std::string title = optStr(ctx, args, 2, "");
  return {newCtl(ctx, kbgui::newChart(chartKindOf(kind), title), "graphe")};
}

// A date text of 8 digits selects that day; the calendar takes anything
// else as today.
ValueList calendrier(Interp& ctx, const ValueList& args) {
  std::string date = optStr(ctx, args, 1, "");
  return {newCtl(ctx, kbgui::newCalendar(date), "calendrier")};
}

ValueList kanban(Interp& ctx, const ValueList&) { return {newCtl(ctx, newControlCompat("kanban"), "kanban")}; }

ValueList mosaique(Interp& ctx, const ValueList&) { return {newCtl(ctx, newControlCompat("treemap"), "mosaique")}; }

ValueList gantt(Interp& ctx, const ValueList&) { return {newCtl(ctx, newControlCompat("gantt"), "gantt")}; }

ValueList panneau(Interp& ctx, const ValueList& args) {
  const LTable* opts = asTable(arg(args, 1));
  kbgui::PanelBarMode bars = barModeOf(optField(opts, "defilement", "toujours"));
  kbgui::LayoutKind layout = layoutOf(optField(opts, "disposition", "vertical"));
  int64_t columns = optField(opts, "colonnes", int64_t(2));
  return {newCtl(ctx, kbgui::newPanel(layout, bars, int(columns), -1, -1), "panneau")};
}

ValueList markdown(Interp& ctx, const ValueList& args) {
  const LTable* opts = asTable(arg(args, 1));
  std::string text = arg(args, 1).kind == vkStr ? std::string(arg(args, 1).str()) : optField(opts, "texte", "");
  std::string file = optField(opts, "fichier", "");
  if (!file.empty()) text = readMarkdown(ctx, file, "interface.markdown");
  return {newCtl(ctx, kbgui::markdown::newMarkdownView(text), "markdown")};
}

namespace {

constexpr NativeDef kDataConstructors[] = {
    {"graphe", "interface.graphe([genre], [titre])", "Graphe : colonnes, lignes, aires, secteurs.", graphe},
    {"calendrier", "interface.calendrier([\"AAAAMMJJ\"])", "Calendrier.", calendrier},
    {"kanban", "interface.kanban()", "Kanban.", kanban},
    {"mosaique", "interface.mosaique()", "Mosaïque proportionnelle (treemap).", mosaique},
    {"gantt", "interface.gantt()", "Gantt.", gantt},
    {"panneau", "interface.panneau{disposition=, defilement=, colonnes=}",
     "Conteneur défilant (defilement : toujours, automatique, masque).", panneau},
    {"markdown", "interface.markdown(texte | {texte=, fichier=})",
     "Visionneuse Markdown en lecture seule (titres, listes, citations, code, gras, italique, liens), avec retour à "
     "la ligne automatique et ascenseur vertical. valeur : le texte Markdown ; surselection : URL du lien cliqué dans "
     "ev.texte ; fichier : relatif au dossier du programme.",
     markdown},
};

}  // namespace

std::span<const NativeDef> dataConstructors() { return kDataConstructors; }

}  // namespace varno::ui
