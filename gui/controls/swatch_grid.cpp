/*
 * Paints a list of colours in rows of eight and turns a press back into an index in that list.
 * draw() maps an index to a column and row, and onMouse() reverses the sum with the same cell and
 * inset, so the two must change together. A hit stores `selected`, marks the control dirty and
 * then emits Change.
 */
#include "gui/controls/swatch_grid.h"

#include <cmath>
#include <cstdio>

#include "gui/core/events.h"
#include "gui/core/registry.h"

namespace kbgui {

std::string hexOf(Color c) {
  // Ten bytes hold the longest result: the sign, eight digits and the closing zero.
  char buf[10];
  if (c.a < 255) {
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", c.r, c.g, c.b, c.a);
  } else {
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.r, c.g, c.b);
  }
  return buf;
}

SwatchGrid::SwatchGrid() : Control("") {}

std::shared_ptr<SwatchGrid> newSwatchGrid(const std::vector<Color>& colors) {
  auto g = std::make_shared<SwatchGrid>();
  g->colors = colors;
  return g;
}

Size SwatchGrid::preferredSize(Drawing&, const Theme&) {
  // Dividing as double lets ceil count a part-filled row: 17 colours need 3 rows and a height of
  // 82.
  double rows = std::ceil(static_cast<double>(colors.size()) / 8);
  return {212, rows * cell + 4};
}

void SwatchGrid::draw(Drawing& d, const Theme& theme) {
  for (std::size_t i = 0; i < colors.size(); ++i) {
    Rect r{rect.x + inset + static_cast<double>(i % 8) * cell, rect.y + inset + static_cast<double>(i / 8) * cell,
           swatch, swatch};
    d.fillRoundRect(r, theme.border, 4);
    d.fillRoundRect(shrink(r, 1), colors[i], 3);
    // A negative shrink grows the ring 2 px outward, into the gap between swatches.
    if (static_cast<int>(i) == selected) d.strokeRoundRect(shrink(r, -2), theme.accent, 6, 2);
  }
}

void SwatchGrid::onMouse(const MouseInput& m) {
  // Converting NaN or infinity to an integer is undefined, so such points must leave before the
  // casts.
  if (m.action != MouseAction::Down || !std::isfinite(m.x) || !std::isfinite(m.y)) return;
  if (m.x < rect.x - cell || m.y < rect.y - cell) return;  // far outside: no cast overflow
  // Truncated toward zero: the 4 px gap right of or below a swatch counts
  // for that swatch.
  auto row = static_cast<long long>(std::trunc((m.y - rect.y - inset) / cell));
  auto col = static_cast<long long>(std::trunc((m.x - rect.x - inset) / cell));
  long long index = row * 8 + col;
  // Without the right-hand limit a press 210 px in would give column 8, which in row 0 is index 8,
  // the first swatch of the next row.
  if (index < 0 || index >= static_cast<long long>(colors.size()) || m.x >= rect.x + inset + 208) {
    return;
  }
  selected = static_cast<int>(index);
  markDirty(this);
  emit(this,
       {.kind = EventKind::Change, .index = selected + 1, .text = hexOf(colors[static_cast<std::size_t>(index)])});
}

}  // namespace kbgui
