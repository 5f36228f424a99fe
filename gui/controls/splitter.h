// Splitter: two panes, side by side or stacked, with a bar between them
// that the user drags. Only the first two visible children are placed.
#pragma once

#include <cstdint>
#include <memory>

#include "gui/core/control.h"

namespace kbgui {

// Invariant: none on `position`: the constructor stores it unclamped (2
// puts the bar past the far edge); layout then gives the panes sizes never
// below 0. setValueNum clamps to 0..1 and a drag keeps it in 0.05..0.95.
class Splitter : public Supercontrol {
 public:
  Splitter(std::uint8_t orientation, double position);

  std::uint8_t orientation;  // 1: side by side (vertical bar); 0: stacked
  double position;           // fraction of the room left once the bar is taken
  double barSize = 6;
  bool dragging = false;

  bool sideBySide() const { return orientation == 1; }
  // The bar's rectangle inside the splitter's.
  Rect bar() const;

  void layoutChildren(Drawing& d, const Theme& theme) override;
  int mouseCursor(double x, double y) override;
  void draw(Drawing& d, const Theme& theme) override;
  void onMouse(const MouseInput& m) override;
  std::string valueText() override;
  void setValueText(const std::string& s) override;
  double valueNum() override;
  void setValueNum(double v) override;
  std::string typeName() override;
};

std::shared_ptr<Splitter> newSplitter(std::uint8_t orientation, double position);

}  // namespace kbgui
