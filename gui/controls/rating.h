// Rating: a row of five-pointed stars showing a value from 0 to maxStars.
// Hovering lights the stars under the pointer, a click sets the value (a
// click on the current value clears it), Left and Right move it by one.
#pragma once

#include <memory>
#include <vector>

#include "gui/core/control.h"

namespace kbgui {

// Invariant: none on `value` (the constructor does not clamp, fractions
// stay); a star i (from 0) is lit when the shown value is at least i + 0.5.
class Rating : public Control {
 public:
  Rating(int maxStars, double value);

  int maxStars;
  double value;
  int hoverStar = 0;  // 1-based star under the pointer at the last motion

  // min(rect height, 28): the side of one star.
  double starSize() const;
  // The centre of star i (from 0).
  Point starCentre(std::int64_t i) const;

  void draw(Drawing& d, const Theme& theme) override;
  Size preferredSize(Drawing& d, const Theme& theme) override;
  void onMouse(const MouseInput& m) override;
  bool onKey(KeyInput k) override;
  std::string valueText() override;
  void setValueText(const std::string& s) override;
  double valueNum() override;
  void setValueNum(double v) override;
  std::string typeName() override;
};

std::shared_ptr<Rating> newRating(int maxStars, double value);

// The ten points of a five-pointed star of outer radius r centred at
// (cx, cy): the top tip first, then clockwise on the screen, tips and inner
// corners (0.45 r) alternating.
std::vector<Point> starPoints(double cx, double cy, double r);

}  // namespace kbgui
