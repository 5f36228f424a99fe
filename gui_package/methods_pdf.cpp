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
#include "gui_package/method_rows.h"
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

void addText(const kbgui::Target& t, std::int64_t page, double x, double y, const std::string& text, double size) {
  pv::pdfAddText(t, page, text, kTextColour, x, y, size);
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

constexpr MethodRow kPdfRows[] = {
    row("ouvrir", "pdf:ouvrir(chemin)", "Ouvre un PDF.", ouvrir, "chemin, [motdepasse]", "chemin de fichier, texte",
        "booléen", "Ouvre un PDF (le mot de passe est demandé à l'utilisateur s'il en faut un et qu'il manque)."),
    row("nouveau", "", "", "[largeur], [hauteur]", bound<pv::pdfNew, OptNum<595>, OptNum<842>>,
        "Un document neuf d'une page blanche (A4 par défaut, en points)."),
    row("enregistrer", "pdf:enregistrer([chemin])", "Enregistre.", "[chemin]", bound<pv::pdfSave, OptPath>,
        "Enregistre le document (sous son nom quand le chemin manque) ; faux en cas d'échec."),
    row("fermer", "", "", "", bound<pv::pdfClose>, "Ferme le document."),
    row("nombrepages", "", "", "", bound<pv::pdfPageCount>, "Le nombre de pages."),
    row("page", "", "", "", bound<pv::pdfCurrentPage>, "Le numéro de la page montrée."),
    row("allera", "", "", "page", bound<pv::pdfGoto, Int>, "Montre la page donnée."),
    row("zoom", "", "", "facteur", bound<pv::pdfSetZoom, Num>, "Change le zoom (1 : taille réelle)."),
    row("ajoutertexte", "", "", "page, x, y, texte, [taille]", bound<addText, Int, Num, Num, Text, OptNum<14>>,
        "Écrit un texte noir sur une page (en points, taille 14 par défaut)."),
    row("importerpages", "", "", importerpages, "chemin, [pages], [avant]", "chemin de fichier, texte, entier",
        "booléen",
        "Insère des pages d'un autre PDF (\"1-3,5\" ; toutes par défaut) avant la page donnée (1 par "
        "défaut) ; une erreur quand le fichier ne se lit pas."),
};

}  // namespace

std::span<const MethodRow> pdfMethods() { return kPdfRows; }

}  // namespace varno::ui
