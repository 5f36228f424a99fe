/*
 * Thin, stateless calls into kbgui that settle its options in one place. Creating an image and
 * checking its file are separate steps: newImageCompat reports nothing itself, so a caller that
 * wants the message also passes the path to warnImageFile.
 */
#include "gui_package/compat.h"

#include "gui/app/api.h"
#include "gui/controls/bar_code.h"
#include "gui/controls/bmp_file.h"
#include "gui/controls/image.h"
#include "gui/controls/input.h"
#include "lang/core.h"
#include "lang/api.h"
#include "lang/interp.h"

namespace varno::ui {

void unavailable(const std::string& kind) {
  throw ValueError("contrôle « " + kind + " » indisponible dans cette version de kbgui");
}

std::shared_ptr<kbgui::Control> newMultilineEdit(const std::string& text) {
  return kbgui::newEdit(text, kbgui::InputKind::ikText, true, "");
}

std::shared_ptr<kbgui::Control> newImageCompat(const std::string& path) {
  return kbgui::newImage(path, kbgui::ImageFit::FitContain);
}

// Probes the file even when ctx has no writeErr; the message is then dropped. For function "f" and
// a non-BMP "a.png" it writes "f : image absente : a.png : n'est pas une image BMP".
void warnImageFile(Interp& ctx, const std::string& path, std::string_view function) {
  if (path.empty()) return;
  using P = kbgui::BmpProblem;
  // A BmpProblem without a case below leaves this empty, and the message ends without a reason.
  std::string why;
  switch (kbgui::probeBmp(path).problem) {
    case P::None: return;
    case P::Missing: why = "fichier introuvable"; break;
    case P::NotFile: why = "n'est pas un fichier"; break;
    case P::TooLarge: why = "dépasse 64 Mo"; break;
    case P::Unreadable: why = "lecture impossible"; break;
    case P::NotBmp: why = "n'est pas une image BMP"; break;
  }
  // A picture left out is no reason to stop the program, but it is said.
  if (ctx.writeErr) ctx.writeErr(std::string(function) + " : image absente : " + path + " : " + why + "\n");
}

std::shared_ptr<kbgui::Control> newBarCodeCompat(const std::string& text) { return kbgui::newBarCode(text, true); }

// The macOS look whatever the platform; only dark varies.
kbgui::Theme themeFor(bool dark) { return kbgui::themeMacOS(dark); }

void requestRedraw(const kbgui::Target& c) { kbgui::api::refresh(c); }

}  // namespace varno::ui
