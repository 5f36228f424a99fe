/*
 * Shows one chosen item in a closed field and changes the choice in two ways. Up and Down step it
 * in place, while openList hands the items to a popup list whose pick comes back through
 * onPopupChoice. Both ways select the item first and emit the Selection event after it.
 */
#include "gui/controls/combo_box.h"

#include <algorithm>
#include <cstdint>

#include "gui/controls/button.h"
#include "gui/controls/popup_list.h"
#include "gui/core/events.h"

namespace kbgui {

ComboBox::ComboBox(const std::vector<std::string>& items_, std::int64_t selected) : ListBase(items_, false) {
  focusable = true;
  if (validIndex(selected)) selectItem(selected, false);
}

std::shared_ptr<ComboBox> newComboBox(const std::vector<std::string>& items, std::int64_t selected) {
  return std::make_shared<ComboBox>(items, selected);
}

std::string ComboBox::typeName() { return "Combo Box"; }

Rect ComboBox::textArea() const { return {rect.x, rect.y, rect.w - 28, rect.h}; }

Size ComboBox::preferredSize(Drawing& d, const Theme& theme) {
  double w = 120;
  // The 48 extra pixels cover the 10 pixel text inset and the 28 pixels textArea leaves for the
  // arrow, with 10 to spare.
  for (const std::string& s : items) w = std::max(w, d.textWidth(s) + 48);
  return {w, theme.controlHeight};
}

void ComboBox::draw(Drawing& d, const Theme& theme) {
  drawPanel(d, theme, *this, rect, false);
  const std::int64_t sel = firstSelected();
  const std::string shown = sel >= 0 ? items[static_cast<std::size_t>(sel)] : std::string();
  d.textIn(textArea(), shown, textColor(*this, theme), TextAlign::Left, 10);
  const bool grayed = isGrayed(*this);
  if (theme.platform == Platform::MacOS) {
    const Rect b{rect.x + rect.w - 22, rect.y + 4, 18, rect.h - 8};
    d.fillRoundRect(b, grayed ? theme.disabled : theme.accent, 4);
    const double cx = b.x + b.w / 2;
    d.triangle('^', theme.onAccent, cx, b.y + b.h * 0.32, 7);
    d.triangle('v', theme.onAccent, cx, b.y + b.h * 0.68, 7);
  } else {
    d.triangle(openPopupOf(*this) ? '^' : 'v', grayed ? theme.disabled : theme.secondary, rect.x + rect.w - 16,
               rect.y + rect.h / 2, 9);
  }
  if (focused) d.drawFocus(theme, rect, radiusOf(*this, theme));
}

void ComboBox::openList() {
  // A large index would wrap in the cast, 4294967299 becoming 3, so anything outside -1..INT32_MAX
  // is passed as -1.
  const int sel = (current >= -1 && current <= INT32_MAX) ? static_cast<int>(current) : -1;
  openPopupList(shared_from_this(), items, sel, rect.x, rect.y + rect.h + 2, rect.w);
}

void ComboBox::onMouse(const MouseInput& m) {
  if (m.action == MouseAction::Down && m.button == MouseButton::Left) openList();
}

bool ComboBox::onKey(KeyInput k) {
  const std::int64_t n = count();
  std::int64_t target;
  // Tested before plain Down, which would otherwise take Alt+Down as a step.
  if (k.key == SDLK_RETURN || k.key == SDLK_SPACE || (k.key == SDLK_DOWN && altHeld(k.modifiers))) {
    openList();
    return true;
  }
  if (k.key == SDLK_DOWN) {
    target = std::min(n - 1, current + 1);
  } else if (k.key == SDLK_UP) {
    target = std::max<std::int64_t>(0, current - 1);
  } else {
    return false;
  }
  // Without items the clamp below would get an upper bound of -1, under its lower one; the key
  // still counts as handled.
  if (n == 0) return true;
  // A current index a script left outside the items lands on the nearest end.
  target = std::clamp<std::int64_t>(target, 0, n - 1);
  // At either end the key is used up without an event.
  if (target == current) return true;
  selectItem(target, false);
  emit(this, {.kind = EventKind::Selection,
              .index = static_cast<int>(target + 1),
              .text = items[static_cast<std::size_t>(target)]});
  return true;
}

// Unlike the arrow keys, picking the item that is already current is reported again. The popup's
// index is 0-based, the event's 1-based.
void ComboBox::onPopupChoice(int index, const std::string& text) {
  selectItem(index, false);
  emit(this, {.kind = EventKind::Selection, .index = index + 1, .text = text});
}

}  // namespace kbgui
