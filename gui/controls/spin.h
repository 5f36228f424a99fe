// Spin: a one-line number field with two arrow buttons at its right edge.
// It is an Input of the decimal kind, with all of its editing, plus bounds
// and a step: the arrows, Page Up/Down, Up/Down and the wheel step the
// number. The Spin keeps no number of its own: its value is the Input's
// text, read afresh each time, and a step writes the result back as text.
#pragma once

#include <memory>

#include "gui/controls/bounded.h"
#include "gui/controls/input.h"

namespace kbgui {

// clamp(v, lo, hi): lo when v < lo, else hi when v > hi, else v. The lower
// test comes first, so lo > hi gives lo below lo and hi everywhere else,
// and NaN passes unchanged.
double clampLowFirst(double v, double lo, double hi);

// Invariant: none between the text and the bounds. A typed text may lie
// outside them or be no number at all; only the Spin's own writes (the
// constructor, a step, setValueNum) clamp.
class Spin : public Input, public MinMaxBounds {
 public:
  Spin(double value, double min, double max, double step);

  double step;  // any value: zero and negative ones too

  // The text, stripped of Unicode white space, as a number; `min` when it
  // is not one.
  double readValue() const;
  // The arrow column inside the rectangle.
  Rect arrowArea() const;
  // Moves the value by `steps` steps; emits Change when the text changed.
  void increment(double steps);

  void draw(Drawing& d, const Theme& theme) override;
  Size preferredSize(Drawing& d, const Theme& theme) override;
  void onMouse(const MouseInput& m) override;
  bool onKey(KeyInput k) override;
  bool onWheel(double dx, double dy) override;
  int mouseCursor(double x, double y) override;
  double valueNum() override;
  void setValueNum(double v) override;
  std::string typeName() override;
};

std::shared_ptr<Spin> newSpin(double value, double min, double max, double step);

}  // namespace kbgui
