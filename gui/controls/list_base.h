// ListBase: the items, one selection flag per item and the current item
// shared by the List Box and the Combo Box, with the operations scripts use
// through the control API (add, insert, delete, clear, select, value text).
// Also drawSelectedRow, the selected-row painter of every list-like control
// (List Box, Table, TreeView, Grid).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/core/control.h"

namespace kbgui {

// Indexes count from 0 here; the control API converts from 1-based.
//
// Invariant: `flags` has exactly one entry per item, at the same index.
// `current` is -1 or a valid index, except after selectItem with an index
// outside the list: every reader checks it before use. `current` and the
// flags are independent (a deletion can leave an unflagged item current).
class ListBase : public Control {
 public:
  std::vector<std::string> items;
  std::vector<bool> flags;
  std::int64_t current = -1;
  bool multiSelect = false;

  // The lowest flagged index; -1 when none.
  std::int64_t firstSelected() const;
  // Clears every flag unless extending a multi-select list, flags a valid
  // index, and makes the index current whatever it is.
  void selectItem(std::int64_t index, bool extend);
  // The new item count.
  std::int64_t addItem(const std::string& text);
  // index clamped to 0..count; `current` keeps naming the same item.
  void insertItem(std::int64_t index, const std::string& text);
  // Ignored outside the list.
  void deleteItem(std::int64_t index);
  void clearItems();
  std::int64_t count() const { return static_cast<std::int64_t>(items.size()); }
  bool validIndex(std::int64_t i) const { return i >= 0 && i < count(); }

  // The 1-based number of the first flagged item, "0" when none.
  std::string valueText() override;
  // An integer n (blanks stripped) selects item n - 1; otherwise the item
  // whose text equals s exactly; otherwise nothing changes.
  void setValueText(const std::string& s) override;

 protected:
  ListBase(const std::vector<std::string>& items, bool multiSelect);
};

// Paints the selected row r of control c and gives the colour its text is
// drawn in. On the macOS theme an unfocused list shows a muted selection.
Color drawSelectedRow(Drawing& d, const Theme& theme, const Control& c, const Rect& r);

// The row a movement key (Home, End, Page Up, Page Down, Up, Down) leads to
// from row `cur` among `n` rows, `visible` of them on screen: false for any
// other key. A current row a script left outside the rows (row 99 of 3, or
// a negative one) lands on the nearest end. n > 0.
bool rowKeyTarget(std::uint32_t key, std::int64_t cur, std::int64_t n, std::int64_t visible, std::int64_t& target);

// Held modifier tests on an SDL modifier mask: either key of the pair.
inline bool shiftHeld(std::uint16_t m) { return (m & 0x0003) != 0; }
inline bool ctrlHeld(std::uint16_t m) { return (m & 0x00C0) != 0; }
inline bool altHeld(std::uint16_t m) { return (m & 0x0300) != 0; }

}  // namespace kbgui
