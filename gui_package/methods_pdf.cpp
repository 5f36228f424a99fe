// Methods of the PDF viewer. Each reads its arguments in order (the first
// bad one is the one reported), then makes one call of the viewer's by-id
// operations, which take the GUI lock and the viewer's PDFium lock
// themselves. A viewer not yet in a window has no id, so those operations
// answer neutrally (faux, 0, nothing); only `importerpages` turns its
// failure into a script error.
//
// `ouvrir` keeps the interpreter lock while the viewer asks for a password:
// the program's other handlers wait until the user has answered.

#include <cstdio>

#include "gui/core/colors_themes.h"
#include "gui/pdf/pdf_document.h"
#include "gui/pdf/pdf_viewer.h"
#include "gui_package/data_views.h"
#include "gui_package/ui.h"

namespace varno::ui {

namespace pv = kbgui::pdf;

namespace {

// Text written on a page is opaque black.
constexpr kbgui::Color kTextColour{0, 0, 0, 255};

ValueList ouvrir(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  std::string path = checkPath(ctx, args, 2);
  std::string password = optStr(ctx, args, 3, "");
  // The viewer may ask for a password and wait for the user: the console
  // lines written so far show first, as they do before any dialog.
  std::fflush(stdout);
  return {boolV(pv::pdfOpen(targetOf(c), path, password))};
}

ValueList nouveau(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  double width = optNum(ctx, args, 2, 595.0);
  double height = optNum(ctx, args, 3, 842.0);
  return {boolV(pv::pdfNew(targetOf(c), width, height))};
}

ValueList enregistrer(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  std::string path = optPath(ctx, args, 2, "");
  return {boolV(pv::pdfSave(targetOf(c), path))};
}

ValueList fermer(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  pv::pdfClose(targetOf(c));
  return {};
}

ValueList nombrepages(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  return {intV(pv::pdfPageCount(targetOf(c)))};
}

ValueList page(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  return {intV(pv::pdfCurrentPage(targetOf(c)))};
}

ValueList allera(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  int64_t target = checkInt(ctx, args, 2);
  pv::pdfGoto(targetOf(c), target);
  return {};
}

ValueList zoom(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  double factor = checkNum(ctx, args, 2);
  pv::pdfSetZoom(targetOf(c), factor);
  return {};
}

ValueList ajoutertexte(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  int64_t target = checkInt(ctx, args, 2);
  double x = checkNum(ctx, args, 3);
  double y = checkNum(ctx, args, 4);
  std::string text = checkStr(ctx, args, 5);
  double size = optNum(ctx, args, 6, 14.0);
  pv::pdfAddText(targetOf(c), target, text, kTextColour, x, y, size);
  return {};
}

ValueList importerpages(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  std::string path = checkPath(ctx, args, 2);
  std::string pages = optStr(ctx, args, 3, "");
  int64_t before = optInt(ctx, args, 4, 1);
  std::string problem = pv::pdfImportPages(targetOf(c), path, pages, before);
  if (problem.empty()) return {boolV(true)};
  // The viewer refuses a file of 2 GiB or more before reading it; for the
  // script that is a file it cannot read, like any other.
  if (problem == "file too large") problem = "cannot read " + path;
  return fail(problem);
}

constexpr NativeDef kPdfRows[] = {
    {"ouvrir", "pdf:ouvrir(chemin)", "Ouvre un PDF.", ouvrir},
    {"nouveau", "", "", nouveau},
    {"enregistrer", "pdf:enregistrer([chemin])", "Enregistre.", enregistrer},
    {"fermer", "", "", fermer},
    {"nombrepages", "", "", nombrepages},
    {"page", "", "", page},
    {"allera", "", "", allera},
    {"zoom", "", "", zoom},
    {"ajoutertexte", "", "", ajoutertexte},
    {"importerpages", "", "", importerpages},
};

}  // namespace

std::span<const NativeDef> pdfMethods() { return kPdfRows; }

}  // namespace varno::ui
