// The word tables of the data views (chart kinds, a panel's bars) and the
// path rule of the files the Markdown view reads.

#include <cstdio>
#include <filesystem>

#include "gui_package/data_views.h"
#include "gui_package/ui.h"

namespace varno::ui {

// Maps French or English words, compared in lower case, to toolkit enum values; an unknown word
// raises nothing and gives columns or classic bars. File reading is separate: readMarkdown
// resolves its path through programPath, then returns the bytes or raises an error naming the
// resolved path.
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
  // With mainPath "/a/b/main.prg", "doc/x.md" becomes "/a/b/doc/x.md".
  if (!ctx.mainPath.empty()) {
    base = fs::path(ctx.mainPath).parent_path();
  } else {
    std::error_code ec;
    // The error_code overload does not throw; on failure base is empty and the path stays
    // relative.
    base = fs::current_path(ec);
  }
  return (base / p).string();
}

std::string readMarkdown(Interp& ctx, const std::string& path, const std::string& fname) {
  std::string full = programPath(ctx, path);
  auto cannot = [&]() { rtError(fname + " : lecture impossible de « " + full + " »"); };
  std::FILE* f = std::fopen(full.c_str(), "rb");
  // rtError does not return, so a null f never reaches fread.
  if (!f) cannot();
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  // Read the error flag before fclose ends the stream, and close before raising so the handle is
  // not leaked.
  bool failed = std::ferror(f) != 0;  // a folder opens but cannot be read
  std::fclose(f);
  if (failed) cannot();
  return text;
}

}  // namespace varno::ui
