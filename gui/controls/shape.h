// Shape: a drawn rectangle, rounded rectangle or ellipse (outline ring and
// fill, with the control's text centred over it), or a horizontal,
// vertical or diagonal line. Display only: no focus, no input, no events.
#pragma once

#include <cstdint>
#include <memory>

#include "gui/core/control.h"

namespace kbgui {

enum class ShapeKind : std::uint8_t {
  ShapeRectangle = 0,
  ShapeRoundRect = 1,
  ShapeEllipse = 2,
  ShapeHLine = 3,
  ShapeVLine = 4,
  ShapeDiagonal = 5,
};

// Invariant: none; a kind byte outside the six values draws nothing.
class Shape : public Control {
 public:
  Shape(ShapeKind kind, double lineWidth);

  ShapeKind kind;
  double lineWidth;  // outline ring, or the line's width

  void draw(Drawing& d, const Theme& theme) override;
  Size preferredSize(Drawing& d, const Theme& theme) override;
  std::string typeName() override;
};

std::shared_ptr<Shape> newShape(ShapeKind kind, double lineWidth);

}  // namespace kbgui
