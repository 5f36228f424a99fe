// The popup list: the toolkit's one dropdown. A short list of text items
// floating above a window's controls, opened by a Combo Box, a Menu bar, a
// Grid choice cell or a context menu. The window holds it as its popup,
// draws it last and offers it input first; a choice closes it and then
// reaches the opener's onPopupChoice (index from 0, a copy of the text).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/core/control.h"

namespace kbgui {

// Rows are inset 4 px from every side of the popup rectangle; an entry
// that is exactly "-" is a separator and can never be chosen.
//
// Invariant: `items` never change while the popup is open; `top` stays in
// 0..max(0, count - visibleCount) after wheel turns; `highlighted` may hold
// -1 or any other value outside the list, which means no highlight.
class PopupList : public Control {
 public:
  PopupList(std::vector<std::string> items, std::shared_ptr<Control> owner, int highlighted, int top);

  std::vector<std::string> items;
  std::shared_ptr<Control> owner;  // hears the choice; kept alive by the popup
  int highlighted;
  int top;

  // Whole rows that fit the popup, at least 1.
  int visibleCount() const;
  // The entry at window y, or -1 above the first or past the last.
  int indexAt(double y) const;
  Rect rowRect(int i) const;
  // Closes the popup, then tells the owner. Nothing for an index outside
  // the list or a separator.
  void choose(int index);

  void draw(Drawing& d, const Theme& theme) override;
  void onMouse(const MouseInput& m) override;
  bool onKey(KeyInput k) override;
  bool onWheel(double dx, double dy) override;

 private:
  double rowHeight() const;
};

// Opens a popup list for the owner in the owner's window at (x, y), at
// least minWidth wide, `selected` highlighted (-1 for none). Nothing
// without a window or without items. A popup that would pass the window's
// bottom goes above the opener instead. Called with the GUI lock held.
void openPopupList(const std::shared_ptr<Control>& owner, const std::vector<std::string>& items, int selected, double x,
                   double y, double minWidth);

// The popup list the owner's window shows when the owner opened it, else nil.
PopupList* openPopupOf(const Control& owner);

}  // namespace kbgui
