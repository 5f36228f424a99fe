/*
 * A group box whose title strip is one row high and takes room only when the title is not empty.
 * contentArea cuts the strip from the top, preferredSize adds the same height back, and draw
 * paints the title there, so the three must agree on it.
 */
#include "gui/controls/cell.h"

#include <algorithm>

#include "gui/core/layout.h"

namespace kbgui {

Cell::Cell(LayoutKind layout_, const std::string& title, int columns_) : Supercontrol(layout_, columns_, -1, -1) {
  text = title;
  bordered = true;
}

std::shared_ptr<Cell> newCell(LayoutKind layout, const std::string& title, int columns) {
  return std::make_shared<Cell>(layout, title, columns);
}

std::string Cell::typeName() { return "Cell"; }

Rect Cell::contentArea(const Theme& theme) {
  Rect r = shrink(rect, marginOf(*this, theme));
  if (!text.empty()) {
    r.y += theme.rowHeight;
    r.h = std::max(r.h - theme.rowHeight, 0.0);
  }
  return r;
}

Size Cell::preferredSize(Drawing& d, const Theme& theme) {
  Size s = Supercontrol::preferredSize(d, theme);
  if (!text.empty()) s.h += theme.rowHeight;
  return s;
}

void Cell::draw(Drawing& d, const Theme& theme) {
  const Rect& r = rect;
  const double rad = radiusOf(*this, theme) + 2;
  double inset = 0;
  if (bordered) {
    // The border is a full fill that the background, inset by 1, then covers except for its rim;
    // without a border the background takes the whole rect.
    d.fillRoundRect(r, borderColor ? *borderColor : theme.border, rad);
    inset = 1;
  }
  d.fillRoundRect(shrink(r, inset), backgroundColor ? *backgroundColor : mix(theme.window, theme.face, 0.6), rad - 1);
  if (!text.empty()) {
    const double m = marginOf(*this, theme);
    d.textIn({r.x + m, r.y + m * 0.5, r.w - 2 * m, theme.rowHeight}, text, theme.secondary, TextAlign::Left, 0);
  }
}

}  // namespace kbgui
