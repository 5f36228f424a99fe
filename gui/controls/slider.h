// Slider: one value on a track between two bounds, chosen with a round
// thumb by mouse, keys and wheel, horizontal (high values at the right) or
// vertical (high values at the top), optionally snapped to a step.
#pragma once

#include <memory>

#include "gui/controls/bounded.h"
#include "gui/core/control.h"

namespace kbgui {

// Invariant: none between value and bounds until the first clamping write
// (user input or setValueNum); a value outside them draws its thumb at the
// nearer end of the track.
class Slider : public Control, public MinMaxBounds {
 public:
  Slider(double value, double min, double max, double step, bool vertical);

  double value;
  double step;  // mouse snapping and key step; 0 or less: no snapping
  bool vertical;

  // The one way user input changes the value: clamps, and emits Change
  // when the result differs (a NaN on either side counts as different).
  void applyValue(double v);
  // One key or wheel step: `step` when above 0, else a hundredth of the range.
  double keyStep() const;

  void draw(Drawing& d, const Theme& theme) override;
  Size preferredSize(Drawing& d, const Theme& theme) override;
  void onMouse(const MouseInput& m) override;
  bool onKey(KeyInput k) override;
  bool onWheel(double dx, double dy) override;
  std::string valueText() override;
  void setValueText(const std::string& s) override;
  double valueNum() override;
  void setValueNum(double v) override;
  std::string typeName() override;
};

std::shared_ptr<Slider> newSlider(double value, double min, double max, double step, bool vertical);

}  // namespace kbgui
