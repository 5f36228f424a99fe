// Range Slider: an interval (low and high) on one horizontal track, each
// end a thumb. The mouse and the keys never let the low end pass the high
// one; Space switches the thumb the keys move.
#pragma once

#include <memory>

#include "gui/controls/bounded.h"
#include "gui/core/control.h"

namespace kbgui {

// Invariant: `active` is 0 (low thumb) or 1 (high thumb). low <= high holds
// after every user change and every setValueText, not necessarily before
// the first (the constructor stores what it is given).
class RangeSlider : public Control, public MinMaxBounds {
 public:
  RangeSlider(double low, double high, double min, double max, double step);

  double step;  // mouse snapping and key step; 0 or less: no snapping, keys move by 1
  double low;
  double high;
  int active = 0;

  void draw(Drawing& d, const Theme& theme) override;
  Size preferredSize(Drawing& d, const Theme& theme) override;
  void onMouse(const MouseInput& m) override;
  bool onKey(KeyInput k) override;
  // "low;high", each with formatNumber.
  std::string valueText() override;
  // "low;high": low clamped to the bounds, then high to low..max; a second
  // part that is not a number leaves high alone. No event.
  void setValueText(const std::string& s) override;
  std::string typeName() override;
};

std::shared_ptr<RangeSlider> newRangeSlider(double low, double high, double min, double max, double step);

}  // namespace kbgui
