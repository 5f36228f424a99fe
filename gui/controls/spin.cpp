/*
 * Steps a number that lives as text in the Input base. Arrow presses, four keys and the wheel all
 * end in increment(), which parses the text, adds the steps, clamps, formats the result and writes
 * it back. Other keys and mouse events pass on to Input, so typing is not clamped until the next
 * step or setValueNum.
 */
#include "gui/controls/spin.h"

#include "gui/core/events.h"
#include "gui/core/number_text.h"
#include "gui/sdl3.h"

namespace kbgui {

double clampLowFirst(double v, double lo, double hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

// The Input base is built before MinMaxBounds, so the clamp must use the parameters: the members
// `min` and `max` do not exist yet at that point.
Spin::Spin(double value, double min_, double max_, double step_)
    : Input(formatNumber(clampLowFirst(value, min_, max_)), InputKind::ikDecimal, false, ""),
      MinMaxBounds(min_, max_),
      step(step_) {
  rightInset = 22;
}

std::shared_ptr<Spin> newSpin(double value, double min, double max, double step) {
  return std::make_shared<Spin>(value, min, max, step);
}

double Spin::readValue() const {
  double v = 0;
  // Stepping from text that is no number starts at the lower bound: "abc" with min 10 and step 1
  // goes up to 11.
  return readDecimal(stripUnicodeSpace(content), v) ? v : min;
}

// In a field 120 wide the column runs from 97 to 118, leaving 2 at the right edge.
Rect Spin::arrowArea() const { return {rect.x + rect.w - 23, rect.y + 2, 21, rect.h - 4}; }

void Spin::increment(double steps) {
  const double n = clampLowFirst(readValue() + steps * step, min, max);
  const std::string t = formatNumber(n);
  // Texts are compared, not numbers, so a step held at a bound leaves the caret alone and emits
  // nothing.
  if (t == content) return;
  content = t;
  // The new text may be shorter, as from 100 to 99, so caret and anchor both move to its end. That
  // keeps them inside the text and drops any selection.
  caret = anchor = static_cast<std::int64_t>(content.size());
  emit(this, {.kind = EventKind::Change, .text = t});
}

std::string Spin::typeName() { return "Spin"; }

Size Spin::preferredSize(Drawing&, const Theme& theme) { return {120, theme.controlHeight}; }

double Spin::valueNum() { return readValue(); }

void Spin::setValueNum(double v) { setValueText(formatNumber(clampLowFirst(v, min, max))); }

int Spin::mouseCursor(double x, double y) {
  return containsPoint(arrowArea(), x, y) ? SDL_SYSTEM_CURSOR_DEFAULT : SDL_SYSTEM_CURSOR_TEXT;
}

void Spin::onMouse(const MouseInput& m) {
  const Rect a = arrowArea();
  // Moves over the arrows still reach Input. The upper half of the column steps up, and a press
  // exactly on the middle steps down.
  if (m.action != MouseAction::Move && containsPoint(a, m.x, m.y)) {
    // Each press steps once; a release on the arrows does nothing.
    if (m.action == MouseAction::Down) increment(a.y + a.h * 0.5 > m.y ? 1 : -1);
    return;
  }
  Input::onMouse(m);
}

bool Spin::onKey(KeyInput k) {
  switch (k.key) {
    case SDLK_PAGEUP: increment(10); return true;
    case SDLK_PAGEDOWN: increment(-10); return true;
    case SDLK_UP: increment(1); return true;
    case SDLK_DOWN: increment(-1); return true;
    default: return Input::onKey(k);
  }
}

bool Spin::onWheel(double, double dy) {
  if (!isActive(*this)) return false;  // read only: the wheel changes no value
  increment(dy > 0 ? 1 : -1);
  return true;
}

void Spin::draw(Drawing& d, const Theme& theme) {
  // The base paints first so that the divider and the arrows land on top of the field.
  Input::draw(d, theme);
  const Rect a = arrowArea();
  d.fillRect({a.x, a.y + 2, 1, a.h - 4}, theme.border);
  const Color arrow = isGrayed(*this) ? theme.disabled : theme.secondary;
  d.triangle('^', arrow, a.x + a.w * 0.5 + 1, a.y + 0.28 * a.h, 8);
  d.triangle('v', arrow, a.x + a.w * 0.5 + 1, a.y + 0.72 * a.h, 8);
}

}  // namespace kbgui
