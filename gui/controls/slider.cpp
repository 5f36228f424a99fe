/*
 * Holds one number and moves it by mouse, keys and wheel, all through applyValue, which clamps,
 * stores and emits Change. Mouse input and painting take their track from the same trackOf call,
 * so the thumb is drawn on the line that the pointer is measured against. setValueNum and
 * setValueText clamp too but emit nothing, so a program can set the value without hearing its own
 * change.
 */
#include "gui/controls/slider.h"

#include "gui/controls/range_track.h"
#include "gui/controls/spin.h"
#include "gui/core/events.h"
#include "gui/core/number_text.h"

namespace kbgui {

Slider::Slider(double value_, double min_, double max_, double step_, bool vertical_)
    : Control(std::string()), MinMaxBounds(min_, max_), value(value_), step(step_), vertical(vertical_) {
  focusable = true;
}

std::shared_ptr<Slider> newSlider(double value, double min, double max, double step, bool vertical) {
  return std::make_shared<Slider>(value, min, max, step, vertical);
}

void Slider::applyValue(double v) {
  const double n = clampLowFirst(v, min, max);
  if (n == value) return;  // false for NaN on either side
  value = n;
  emit(this, {.kind = EventKind::Change, .text = formatNumber(n)});
}

// With `step` 0 and bounds 0 and 200 a key moves the value by 2. A NaN step fails the test and
// also takes the hundredth.
double Slider::keyStep() const { return step > 0 ? step : (max - min) / 100; }

Size Slider::preferredSize(Drawing&, const Theme&) { return vertical ? Size{28, 160} : Size{200, 28}; }

void Slider::onMouse(const MouseInput& m) {
  const bool drag = m.action == MouseAction::Move && pressed;
  if (m.action != MouseAction::Down && !drag) return;
  // A press anywhere in the control sets the value at once, since the point is not tested against
  // the track or the thumb.
  applyValue(valueFrom(trackOf(rect, vertical), vertical, min, max, step, m.x, m.y));
}

bool Slider::onKey(KeyInput k) {
  const double s = keyStep();
  switch (k.key) {
    case SDLK_HOME: applyValue(min); return true;
    case SDLK_END: applyValue(max); return true;
    // Steps are added to the current value without snapping: 0.3 with step 1 goes to 10.3 here.
    // The key counts as used even when the clamp leaves the value as it was.
    case SDLK_PAGEUP: applyValue(value + 10 * s); return true;
    case SDLK_PAGEDOWN: applyValue(value - 10 * s); return true;
    case SDLK_RIGHT:
    case SDLK_UP: applyValue(value + s); return true;
    case SDLK_LEFT:
    case SDLK_DOWN: applyValue(value - s); return true;
    default: return false;
  }
}

bool Slider::onWheel(double, double dy) {
  if (!isActive(*this)) return false;  // read only: the wheel changes no value
  // Just the sign of dy is used, so a dy of 3 still moves one step.
  applyValue(dy > 0 ? value + keyStep() : value - keyStep());
  return true;
}

std::string Slider::valueText() { return formatNumber(value); }

void Slider::setValueText(const std::string& s) {
  double v = 0;
  if (readDecimal(stripUnicodeSpace(s), v)) setValueNum(v);
}

double Slider::valueNum() { return value; }
void Slider::setValueNum(double v) { value = clampLowFirst(v, min, max); }
std::string Slider::typeName() { return "Slider"; }

void Slider::draw(Drawing& d, const Theme& theme) {
  const Rect t = trackOf(rect, vertical);
  d.fillRoundRect(t, rangeTrackColor(*this, theme), 2);
  const Point p = pointFor(t, vertical, fraction(value, min, max));
  // The vertical fill runs from the thumb down to the track's lower end: a track from 10 to 110
  // with the thumb at 40 is filled for 70. The horizontal one runs from the left end to the thumb.
  const Rect filled = vertical ? Rect{t.x, p.y, t.w, t.y + t.h - p.y} : Rect{t.x, t.y, p.x - t.x, t.h};
  d.fillRoundRect(filled, rangeFillColor(*this, theme), 2);
  drawThumb(d, theme, hovered || pressed, p.x, p.y);
  if (focused) d.drawFocus(theme, {p.x - 10, p.y - 10, 20, 20}, 10);
}

}  // namespace kbgui
