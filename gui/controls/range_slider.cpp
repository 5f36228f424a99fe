/*
 * Edits an interval through two thumbs on one track. `active` names the end that input moves: a
 * press picks the nearer thumb, Space switches, and drags and arrow keys then move that end no
 * further than the other. valueFrom turns the pointer into a value and draw turns values back
 * through `fraction`, both on the rectangle from trackOf, so thumb and pointer line up.
 */
#include "gui/controls/range_slider.h"

#include <cmath>

#include "base/kb_assert.h"
#include "gui/controls/range_track.h"
#include "gui/controls/spin.h"
#include "gui/core/events.h"
#include "gui/core/number_text.h"

namespace kbgui {

RangeSlider::RangeSlider(double low_, double high_, double min_, double max_, double step_)
    : Control(std::string()), MinMaxBounds(min_, max_), step(step_), low(low_), high(high_) {
  focusable = true;
}

std::shared_ptr<RangeSlider> newRangeSlider(double low, double high, double min, double max, double step) {
  return std::make_shared<RangeSlider>(low, high, min, max, step);
}

Size RangeSlider::preferredSize(Drawing&, const Theme&) { return {200, 28}; }
std::string RangeSlider::typeName() { return "Range Slider"; }

std::string RangeSlider::valueText() { return formatNumber(low) + ";" + formatNumber(high); }

// With bounds 0 and 100, "30;20" sets low to 30 and then lifts high to 30. Text without a
// semicolon is ignored, as is whatever follows a second one.
void RangeSlider::setValueText(const std::string& s) {
  const std::size_t cut = s.find(';');
  if (cut == std::string::npos) return;
  const std::size_t next = s.find(';', cut + 1);
  double v = 0;
  if (!readDecimal(stripUnicodeSpace(std::string_view(s).substr(0, cut)), v)) return;
  low = clampLowFirst(v, min, max);
  const std::string_view second =
      std::string_view(s).substr(cut + 1, next == std::string::npos ? std::string_view::npos : next - cut - 1);
  if (!readDecimal(stripUnicodeSpace(second), v)) return;  // low keeps its new value
  high = clampLowFirst(v, low, max);
}

void RangeSlider::onMouse(const MouseInput& m) {
  // The value is already snapped when the thumbs are compared. With low 20 and high 60, v = 40 is
  // a tie and takes the low thumb; with both at 50, v = 60 takes the high one.
  const double v = valueFrom(trackOf(rect, false), false, min, max, step, m.x, m.y);
  if (m.action == MouseAction::Down) {
    // A tie goes to the low thumb; with both thumbs at one place, a press
    // left of them (or on them) takes the low one, right of them the high.
    active = (std::abs(v - low) <= std::abs(v - high) && v <= high) ? 0 : 1;
  } else if (m.action != MouseAction::Move || !pressed) {
    return;
  }
  // Comparing the formatted texts keeps a drag within one step from sending repeated events.
  const std::string before = valueText();
  KB_ASSERT(active == 0 || active == 1);
  if (active == 1) {
    // The moving end stops at the other one; it neither pushes it nor changes places with it.
    high = v >= low ? v : low;
  } else {
    low = v <= high ? v : high;
  }
  const std::string after = valueText();
  if (after != before) emit(this, {.kind = EventKind::Change, .index = active + 1, .text = after});
}

bool RangeSlider::onKey(KeyInput k) {
  const double s = step > 0 ? step : 1;
  double delta = 0;
  if (k.key == SDLK_LEFT) {
    delta = -s;
  } else if (k.key == SDLK_RIGHT) {
    delta = s;
  } else if (k.key == SDLK_SPACE) {
    active = active == 0 ? 1 : 0;
    return true;
  } else {
    return false;
  }
  // With low 20, high 22 and step 5, Right on the low thumb gives 25, held at 22.
  if (active == 1) {
    high = clampLowFirst(high + delta, low, max);
  } else {
    low = clampLowFirst(low + delta, min, high);
  }
  // Sent after every such key, moved or not.
  emit(this, {.kind = EventKind::Change, .index = active + 1, .text = valueText()});
  return true;
}

void RangeSlider::draw(Drawing& d, const Theme& theme) {
  const Rect t = trackOf(rect, false);
  d.fillRoundRect(t, rangeTrackColor(*this, theme), 2);
  // `fraction` limits the share to 0..1, so a stored value outside the bounds puts its thumb at
  // the track's end.
  const double xl = t.x + fraction(low, min, max) * t.w;
  const double xh = t.x + fraction(high, min, max) * t.w;
  d.fillRect({xl, t.y, xh - xl, t.h}, rangeFillColor(*this, theme));
  drawThumb(d, theme, pressed && active == 0, xl, t.y + 2);
  // Drawn second, so the high thumb lies on top where the two meet.
  drawThumb(d, theme, pressed && active == 1, xh, t.y + 2);
  if (focused) {
    const double x = active == 0 ? xl : xh;
    d.drawFocus(theme, {x - 10, t.y + 2 - 10, 20, 20}, 10);
  }
}

}  // namespace kbgui
