// TreeMap: weighted items as coloured tiles whose areas follow their
// values, laid out by recursive halving of the control's rectangle. The
// tile under the pointer is lightened; a left press selects a tile
// (outlined) and reports Selection. No frame and no background.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/core/control.h"

namespace kbgui {

// Values are stored unchecked; an item whose value is not greater than 0
// (NaN included) gets no tile.
struct TreeMapItem {
  std::string label;
  double value = 0;
};

// A tile of the last draw: the item's index and its rectangle before the
// 1-pixel inset of drawing.
struct TreeMapTile {
  std::int64_t item = 0;
  Rect rect;
};

// One item taking part in a layout: its index in `items` and its value.
struct TreeMapEntry {
  std::int64_t item = 0;
  double value = 0;
};

// Invariants: `tiles` is the layout of the last draw (empty before the
// first one) and its items index `items`; `selected` and `hoverItem` are
// indexes into `items` or -1 and are only compared, never used to index.
// The ordered entries are cached with the values they were computed from
// and recomputed only when a value or the number of items changed.
class TreeMap : public Control {
 public:
  TreeMap();

  std::vector<TreeMapItem> items;
  std::int64_t selected = -1;
  std::int64_t hoverItem = -1;
  std::vector<TreeMapTile> tiles;

  void draw(Drawing& d, const Theme& theme) override;
  Size preferredSize(Drawing& d, const Theme& theme) override;
  void onMouse(const MouseInput& m) override;
  std::string typeName() override;

  // The entries of a draw, in layout order (cached, see above).
  const std::vector<TreeMapEntry>& orderedEntries();

 private:
  std::vector<double> orderedFrom_;  // the values the cache was built from
  std::vector<TreeMapEntry> ordered_;
  bool orderValid_ = false;
};

std::shared_ptr<TreeMap> newTreeMap();

// The items of positive value, by decreasing value, equal values placed as
// the exchange ordering places them (1, 1, 2 gives 2, second 1, first 1).
std::vector<TreeMapEntry> orderTreeMapEntries(const std::vector<TreeMapItem>& items);
// Appends one tile per entry, halving r by the running sum of the values.
void splitLayout(const std::vector<TreeMapEntry>& entries, const Rect& r, std::vector<TreeMapTile>& out);

}  // namespace kbgui
