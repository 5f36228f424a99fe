/*
 * Divides its rectangle between two children at a bar whose place comes from `position`. Layout,
 * cursor, painting and the press test all ask bar() for the rectangle. A drag writes `position` on
 * each motion without an event, and the release emits a single Change with the final fraction. The
 * panes themselves follow at the next layoutChildren call.
 */
#include "gui/controls/splitter.h"

#include <algorithm>

#include "gui/controls/spin.h"
#include "gui/core/events.h"
#include "gui/core/layout.h"
#include "gui/core/number_text.h"

namespace kbgui {

// The layout kind handed to the base does not place the panes: layoutChildren overrides that and
// goes by `orientation`.
Splitter::Splitter(std::uint8_t orientation_, double position_)
    : Supercontrol(LayoutKind::LayoutHorizontal, 2, 0, 0), orientation(orientation_), position(position_) {}

std::shared_ptr<Splitter> newSplitter(std::uint8_t orientation, double position) {
  return std::make_shared<Splitter>(orientation, position);
}

std::string Splitter::typeName() { return "Splitter"; }

Rect Splitter::bar() const {
  const Rect& r = rect;
  // The fraction applies to the width without the bar: 206 wide with a bar of 6 and position 0.5
  // puts the bar at 100, leaving 100 on either side.
  if (sideBySide()) return {r.x + (r.w - barSize) * position, r.y, barSize, r.h};
  return {r.x, r.y + (r.h - barSize) * position, r.w, barSize};
}

void Splitter::layoutChildren(Drawing& d, const Theme& theme) {
  const Rect& r = rect;
  const Rect b = bar();
  // With a position outside 0..1 the bar lies beyond an edge: the pane on
  // that side gets no room rather than a negative size.
  int placed = 0;
  for (const auto& child : children) {
    // A hidden child takes no pane, so with the first child hidden the second one moves into the
    // first pane.
    if (!child->visible) continue;
    Rect pane;
    if (placed == 0) {
      pane =
          sideBySide() ? Rect{r.x, r.y, std::max(b.x - r.x, 0.0), r.h} : Rect{r.x, r.y, r.w, std::max(b.y - r.y, 0.0)};
    } else {
      pane = sideBySide() ? Rect{b.x + b.w, r.y, std::max(r.x + r.w - b.x - b.w, 0.0), r.h}
                          : Rect{r.x, b.y + b.h, r.w, std::max(r.y + r.h - b.y - b.h, 0.0)};
    }
    layoutControl(*child, pane, d, theme);
    if (++placed == 2) break;
  }
}

int Splitter::mouseCursor(double x, double y) {
  // During a drag the resize cursor stays even when the pointer has run off the bar.
  if (!dragging && !containsPoint(bar(), x, y)) return SDL_SYSTEM_CURSOR_DEFAULT;
  return sideBySide() ? SDL_SYSTEM_CURSOR_EW_RESIZE : SDL_SYSTEM_CURSOR_NS_RESIZE;
}

void Splitter::draw(Drawing& d, const Theme& theme) {
  const Rect b = bar();
  d.fillRect(b, dragging || hovered ? theme.pressed : theme.window);
  const double cx = b.x + b.w * 0.5, cy = b.y + b.h * 0.5;
  for (int k = -1; k <= 1; ++k) {
    if (sideBySide()) {
      d.fillCircle(cx, cy + 6 * k, 1.5, theme.secondary);
    } else {
      d.fillCircle(cx + 6 * k, cy, 1.5, theme.secondary);
    }
  }
}

void Splitter::onMouse(const MouseInput& m) {
  switch (m.action) {
    case MouseAction::Down: dragging = containsPoint(bar(), m.x, m.y); return;
    case MouseAction::Move: {
      if (!dragging) return;
      double room = (sideBySide() ? rect.w : rect.h) - barSize;
      // Keeps the division below away from zero and negative numbers when the splitter is no
      // larger than its bar.
      if (!(room > 1)) room = 1;
      const double from = sideBySide() ? m.x - rect.x : m.y - rect.y;
      // The bar's leading edge goes to the pointer: 50 of a room of 200 gives 0.25. The limits
      // keep a twentieth of the room for either pane, here 10.
      position = clampLowFirst(from / room, 0.05, 0.95);
      return;
    }
    case MouseAction::Up:
      // A release ends a drag only if the press hit the bar. Grabbing the bar without moving it
      // still emits Change.
      if (!dragging) return;
      dragging = false;
      emit(this, {.kind = EventKind::Change, .text = formatNumber(position)});
      return;
  }
}

std::string Splitter::valueText() { return formatNumber(position); }

void Splitter::setValueText(const std::string& s) {
  double v = 0;
  if (readDecimal(stripUnicodeSpace(s), v)) setValueNum(v);
}

double Splitter::valueNum() { return position; }
// Wider than the drag's limits: a program may close a pane fully with 0 or 1.
void Splitter::setValueNum(double v) { position = clampLowFirst(v, 0, 1); }

}  // namespace kbgui
