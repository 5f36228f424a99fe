// Combo Box: a button-like field showing the selected item; a press, Return,
// Space or Alt+Down opens the popup list below it (above it at the window's
// bottom). A choice in the popup, or Up and Down, report Selection with the
// 1-based item and its text. Its value is the item's number, not its text.
#pragma once

#include <memory>

#include "gui/controls/list_base.h"

namespace kbgui {

// Invariant (besides ListBase's): never multi-select.
class ComboBox : public ListBase {
 public:
  ComboBox(const std::vector<std::string>& items, std::int64_t selected);

  Rect textArea() const;
  void openList();

  std::string typeName() override;
  Size preferredSize(Drawing& d, const Theme& theme) override;
  void draw(Drawing& d, const Theme& theme) override;
  void onMouse(const MouseInput& m) override;
  bool onKey(KeyInput k) override;
  void onPopupChoice(int index, const std::string& text) override;
};

std::shared_ptr<ComboBox> newComboBox(const std::vector<std::string>& items, std::int64_t selected);

}  // namespace kbgui
