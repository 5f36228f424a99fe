/*
 * Turns presses on the arrows, the track and the thumb, plus the wheel, into a clamped `position`.
 * Painting and hit testing both call geometry(), which works the parts out afresh from `rect`, so
 * they agree on where the thumb is. A drag spans several events: Down stores `dragging` and
 * `dragOffset`, Move reads them and Up ends it. User input goes through applyValue, which emits
 * Change, while setValueNum and setValueText write without an event.
 */
#include "gui/controls/scrollbar.h"

#include <algorithm>

#include "gui/controls/spin.h"
#include "gui/core/events.h"
#include "gui/core/number_text.h"

namespace kbgui {

Scrollbar::Scrollbar(double min_, double max_, double page_, bool vertical_)
    : Control(std::string()), MinMaxBounds(min_, max_), page(page_), vertical(vertical_) {
  stretch = false;
}

std::shared_ptr<Scrollbar> newScrollbar(double min, double max, double page, bool vertical) {
  return std::make_shared<Scrollbar>(min, max, page, vertical);
}

ScrollbarGeometry Scrollbar::geometry() const {
  const auto [x, y, w, h] = rect;
  // Bounds in the wrong order count as an empty range: the thumb then fills the track, and the
  // division by `range` below is skipped.
  const double range = std::max(max - min, 0.0);
  ScrollbarGeometry g;
  double len = 0;
  if (vertical) {
    len = std::max(h - 2 * w, 0.0);
    g.first = {x, y, w, w};
    g.second = {x, y + h - w, w, w};
    g.track = {x, y + w, w, len};
  } else {
    len = std::max(w - 2 * h, 0.0);
    g.first = {x, y, h, h};
    g.second = {x + w - h, y, h, h};
    g.track = {x + h, y, len, h};
  }
  double thumb = len, offset = 0;
  if (range > 0) {
    // A 160 by 16 horizontal bar has len 128. With range 100 and page 28 the thumb is 128 * 28 /
    // 128 = 28 long, and position 50 puts it (128 - 28) * 50 / 100 = 50 along the track.
    thumb = len * page / (page + range);
    if (!(thumb > 20)) thumb = 20;  // also NaN
    offset = (len - thumb) * (position - min) / range;
  }
  g.thumb = vertical ? Rect{x + 3, y + w + offset, w - 6, thumb} : Rect{x + h + offset, y + 3, thumb, h - 6};
  return g;
}

double Scrollbar::smallStep() const {
  const double a = page / 10;
  return a > 1 ? a : 1;
}

void Scrollbar::applyValue(double v) {
  const double n = clampLowFirst(v, min, max);
  // At a bound a further step clamps to the same number and ends here, so no Change repeats.
  if (n == position) return;
  position = n;
  emit(this, {.kind = EventKind::Change, .text = formatNumber(n)});
}

Size Scrollbar::preferredSize(Drawing&, const Theme&) { return vertical ? Size{16, 160} : Size{160, 16}; }

void Scrollbar::onMouse(const MouseInput& m) {
  const ScrollbarGeometry g = geometry();
  const double p = vertical ? m.y : m.x;
  const double thumbStart = vertical ? g.thumb.y : g.thumb.x;
  switch (m.action) {
    case MouseAction::Up: dragging = false; return;
    case MouseAction::Move: {
      if (!dragging) return;
      const double start = vertical ? g.track.y : g.track.x;
      const double free = vertical ? g.track.h - g.thumb.h : g.track.w - g.thumb.w;
      // A thumb that fills the track leaves nowhere to drag to, and the division below needs a
      // positive `free`.
      if (!(free > 0)) return;
      // Taking off dragOffset keeps the grabbed point of the thumb under the pointer. With start
      // 16, free 100 and dragOffset 10, a pointer at 76 gives 0.5, the middle of the range.
      const double f = clampLowFirst((p - dragOffset - start) / free, 0, 1);
      applyValue(min + f * (max - min));
      return;
    }
    case MouseAction::Down:
      if (containsPoint(g.first, m.x, m.y)) {
        applyValue(position - smallStep());
      } else if (containsPoint(g.second, m.x, m.y)) {
        applyValue(position + smallStep());
      } else if (containsPoint(g.thumb, m.x, m.y)) {
        dragging = true;  // the position waits for the first motion
        dragOffset = p - thumbStart;
      } else if (containsPoint(g.track, m.x, m.y)) {
        applyValue(p < thumbStart ? position - page : position + page);
      }
      return;
  }
}

bool Scrollbar::onWheel(double, double dy) {
  if (!isActive(*this)) return false;  // read only: the wheel changes no value
  // A positive dy lowers the position: with page 50 the small step is 5, so dy 1 moves it by -15.
  applyValue(position - dy * 3 * smallStep());
  return true;
}

std::string Scrollbar::valueText() { return formatNumber(position); }

void Scrollbar::setValueText(const std::string& s) {
  double v = 0;
  if (readDecimal(stripUnicodeSpace(s), v)) setValueNum(v);
}

double Scrollbar::valueNum() { return position; }
void Scrollbar::setValueNum(double v) { position = clampLowFirst(v, min, max); }
std::string Scrollbar::typeName() { return "Scrollbar"; }

void Scrollbar::draw(Drawing& d, const Theme& theme) {
  const ScrollbarGeometry g = geometry();
  d.fillRoundRect(rect, backgroundColor ? *backgroundColor : mix(theme.window, theme.pressed, 0.5), 4);
  const Color arrow = isGrayed(*this) ? theme.disabled : theme.secondary;
  auto centre = [](const Rect& r) { return Point{r.x + r.w * 0.5, r.y + r.h * 0.5}; };
  const Point a = centre(g.first), b = centre(g.second);
  d.triangle(vertical ? '^' : '<', arrow, a.x, a.y, 7);
  d.triangle(vertical ? 'v' : '>', arrow, b.x, b.y, 7);
  // Half the shorter side as radius rounds the thumb's ends fully. `dragging` keeps the stronger
  // tint when the pointer leaves the bar in mid-drag.
  d.fillRoundRect(g.thumb, withAlpha(theme.secondary, dragging || hovered ? 220 : 150),
                  std::min(g.thumb.w, g.thumb.h) / 2);
}

}  // namespace kbgui
