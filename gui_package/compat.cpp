#include "gui_package/compat.h"

#include "gui/app/api.h"
#include "gui/controls/bar_code.h"
#include "gui/controls/bmp_file.h"
#include "gui/controls/gantt.h"
#include "gui/controls/image.h"
#include "gui/controls/input.h"
#include "gui/controls/kanban.h"
#include "gui/controls/radio_button.h"
#include "gui/controls/range_slider.h"
#include "gui/controls/rating.h"
#include "gui/controls/scrollbar.h"
#include "gui/controls/slider.h"
#include "gui/controls/spin.h"
#include "gui/controls/tree_map.h"
#include "lang/core.h"
#include "lang/api.h"
#include "lang/interp.h"

namespace varno::ui {

std::shared_ptr<kbgui::Control> newControlCompat(const std::string& kind) {
  if (kind == "slider") return kbgui::newSlider(0, 0, 100, 1, false);
  if (kind == "rangeslider") return kbgui::newRangeSlider(20, 80, 0, 100, 1);
  if (kind == "scrollbar") return kbgui::newScrollbar(0, 100, 10, true);
  if (kind == "spin") return kbgui::newSpin(0, 0, 100, 1);
  if (kind == "rating") return kbgui::newRating(5, 0);
  if (kind == "kanban") return kbgui::newKanban();
  if (kind == "treemap") return kbgui::newTreeMap();
  if (kind == "gantt") return kbgui::newGantt();
  unavailable(kind);
}

void unavailable(const std::string& kind) {
  throw ValueError("contrôle « " + kind + " » indisponible dans cette version de kbgui");
}

std::shared_ptr<kbgui::Control> newMultilineEdit(const std::string& text) {
  return kbgui::newEdit(text, kbgui::InputKind::ikText, true, "");
}

std::shared_ptr<kbgui::Control> newRadioButtonCompat(const std::vector<std::string>& options) {
  return kbgui::newRadioButton(options, 0, false);
}

std::shared_ptr<kbgui::Control> newImageCompat(const std::string& path) {
  return kbgui::newImage(path, kbgui::ImageFit::FitContain);
}

void checkImageFile(const std::string& path, std::string_view function) {
  if (path.empty()) return;
  using P = kbgui::BmpProblem;
  const std::string quoted = "« " + path + " »";
  std::string why;
  switch (kbgui::probeBmp(path).problem) {
    case P::None: return;
    case P::Missing: why = "fichier introuvable " + quoted; break;
    case P::NotFile: why = quoted + " n'est pas un fichier"; break;
    case P::TooLarge: why = quoted + " dépasse 64 Mo"; break;
    case P::Unreadable: why = "lecture impossible de " + quoted; break;
    case P::NotBmp: why = quoted + " n'est pas une image BMP"; break;
  }
  rtError(std::string(function) + " : " + why);
}

std::shared_ptr<kbgui::Control> newBarCodeCompat(const std::string& text) { return kbgui::newBarCode(text, true); }

kbgui::Theme themeFor(bool dark) { return kbgui::themeMacOS(dark); }

void requestRedraw(const kbgui::Target& c) { kbgui::api::refresh(c); }

}  // namespace varno::ui
