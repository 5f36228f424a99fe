/*
 * Shows a number as a row of stars and lets clicks and arrow keys change it. Star size plus a 2 px
 * gap forms the pitch shared by starCentre, draw and onMouse, so the three must change together.
 * Pointer motion only stores `hoverStar`, which draw shows in place of `value` while an active
 * control is hovered. Clicks and handled keys emit Change, whereas setValueNum just clamps and
 * stores.
 */
#include "gui/controls/rating.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gui/controls/spin.h"
#include "gui/core/events.h"
#include "gui/core/number_text.h"
#include "gui/core/numeric.h"

namespace kbgui {

Rating::Rating(int maxStars_, double value_) : Control(std::string()), maxStars(maxStars_), value(value_) {
  focusable = true;
  stretch = false;
}

std::shared_ptr<Rating> newRating(int maxStars, double value) { return std::make_shared<Rating>(maxStars, value); }

std::vector<Point> starPoints(double cx, double cy, double r) {
  std::vector<Point> pts;
  pts.reserve(10);
  for (int i = 0; i < 10; ++i) {
    const double ri = i % 2 == 0 ? r : 0.45 * r;
    // Steps of 36 degrees from -90, which points up because y grows downwards: i = 0 gives (cx, cy
    // - r).
    const double a = i * std::numbers::pi / 5 - std::numbers::pi / 2;
    pts.push_back({cx + ri * std::cos(a), cy + ri * std::sin(a)});
  }
  return pts;
}

double Rating::starSize() const { return std::min(rect.h, 28.0); }

Point Rating::starCentre(std::int64_t i) const {
  const double s = starSize();
  // The extra 1 centres the star in its pitch: at size 28 the centres lie 15, 45 and 75 px from
  // the left.
  return {rect.x + static_cast<double>(i) * (s + 2) + s / 2 + 1, rect.y + rect.h * 0.5};
}

Size Rating::preferredSize(Drawing&, const Theme& theme) {
  // 30 is the largest pitch, 28 + 2, so the row fits at any height.
  return {static_cast<double>(maxStars) * 30, theme.controlHeight};
}

void Rating::draw(Drawing& d, const Theme& theme) {
  const double s = starSize();
  const double shown = hovered && hoverStar > 0 && isActive(*this) ? hoverStar : value;
  const Color lit = isGrayed(*this) ? theme.disabled : accentColor ? *accentColor : hex("#F5B301");
  // maxStars comes from scripts: visit only the stars that meet the clip.
  const Rect vis = d.visibleArea();
  const double pitch = s + 2;
  std::int64_t first = 0, last = static_cast<std::int64_t>(maxStars) - 1;
  if (pitch > 0) {
    // One star more on either side covers rounding. At pitch 30, a clip from 300 to 360 px visits
    // stars 9 to 13, as far as they exist.
    first = std::max<std::int64_t>(first, saturatingInt64(std::floor((vis.x - rect.x) / pitch)) - 1);
    last = std::min<std::int64_t>(last, saturatingInt64(std::ceil((vis.x + vis.w - rect.x) / pitch)) + 1);
  }
  for (std::int64_t i = first; i <= last; ++i) {
    const Point c = starCentre(i);
    // A value of 3.5 lights four stars, 3.4 only three.
    d.fillPolygon(starPoints(c.x, c.y, s / 2), shown >= static_cast<double>(i) + 0.5 ? lit : theme.border);
  }
  if (focused) {
    d.drawFocus(theme, {rect.x, rect.y + (rect.h - s) * 0.5, pitch * maxStars, s}, 4);
  }
}

void Rating::onMouse(const MouseInput& m) {
  // clamp(trunc(...) + 1, 1, maxStars), the lower bound tested first.
  std::int64_t star = static_cast<std::int64_t>(saturatingInt((m.x - rect.x) / (starSize() + 2))) + 1;
  star = star < 1 ? 1 : (star > maxStars ? maxStars : star);
  if (m.action == MouseAction::Move) {
    hoverStar = static_cast<int>(star);
    return;
  }
  // `star` is already clamped, so without the rectangle test a release far outside would set the
  // first or last star.
  if (m.action != MouseAction::Up || m.button != MouseButton::Left || !containsPoint(rect, m.x, m.y)) {
    return;
  }
  // The comparison is exact: a click on star 4 clears a value of 4, but turns 3.5 into 4.
  value = value == static_cast<double>(star) ? 0 : static_cast<double>(star);
  emit(this, {.kind = EventKind::Change, .index = saturatingInt(value), .text = formatNumber(value)});
}

bool Rating::onKey(KeyInput k) {
  if (k.key == SDLK_RIGHT) {
    const double next = value + 1;
    // A step past the end, such as 4.5 + 1 with 5 stars, stops at maxStars; NaN becomes maxStars
    // as well.
    value = static_cast<double>(maxStars) <= next || std::isnan(next) ? maxStars : next;
  } else if (k.key == SDLK_LEFT) {
    value = std::max(value - 1, 0.0);
  } else {
    return false;
  }
  // Sent at the ends too, with the unchanged value.
  emit(this, {.kind = EventKind::Change, .index = saturatingInt(value), .text = formatNumber(value)});
  return true;
}

std::string Rating::valueText() { return formatNumber(value); }

void Rating::setValueText(const std::string& s) {
  double v = 0;
  // Text that is not a number leaves the value as it was.
  if (readDecimal(stripUnicodeSpace(s), v)) setValueNum(v);
}

double Rating::valueNum() { return value; }
void Rating::setValueNum(double v) { value = clampLowFirst(v, 0, maxStars); }
std::string Rating::typeName() { return "Rating"; }

}  // namespace kbgui
