#include "gui_package/compat.h"

#include "gui/app/api.h"
#include "gui/controls/gantt.h"
#include "gui/controls/input.h"
#include "gui/controls/kanban.h"
#include "gui/controls/radio_button.h"
#include "gui/controls/spin.h"
#include "gui/controls/tree_map.h"
#include "lang/core.h"

namespace varno::ui {

std::shared_ptr<kbgui::Control> newControlCompat(const std::string& kind) {
  if (kind == "spin") return kbgui::newSpin(0, 0, 100, 1);
  if (kind == "kanban") return kbgui::newKanban();
  if (kind == "treemap") return kbgui::newTreeMap();
  if (kind == "gantt") return kbgui::newGantt();
  // "slider", "rangeslider", "scrollbar" and "rating" join here as their
  // controls land in the toolkit.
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

kbgui::Theme themeFor(bool dark) { return kbgui::themeMacOS(dark); }

void requestRedraw(int64_t id) { kbgui::api::refresh(id); }

}  // namespace varno::ui
