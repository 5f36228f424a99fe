/*
 * Paints one of six figures into the control's rectangle and suggests a size to suit the kind.
 * Closed figures get their outline from two fills, the whole figure in the border colour and then
 * a copy shrunk by `lineWidth` on top, so the order of the calls matters. They then go on to the
 * text, while the line kinds return before it.
 */
#include "gui/controls/shape.h"

#include <algorithm>
#include <cmath>

namespace kbgui {

Shape::Shape(ShapeKind kind_, double lineWidth_) : Control(std::string()), kind(kind_), lineWidth(lineWidth_) {}

std::shared_ptr<Shape> newShape(ShapeKind kind, double lineWidth) { return std::make_shared<Shape>(kind, lineWidth); }

std::string Shape::typeName() { return "Shape"; }

Size Shape::preferredSize(Drawing&, const Theme&) {
  // A width of 1 asks for 5 and a width of -5 for 2. NaN is tested apart because std::max would
  // hand it back as the size.
  const double across = std::isnan(lineWidth) ? 2 : std::max(lineWidth + 4, 2.0);
  switch (kind) {
    case ShapeKind::ShapeHLine: return {100, across};
    case ShapeKind::ShapeVLine: return {across, 60};
    default: return {80, 60};
  }
}

void Shape::draw(Drawing& d, const Theme& theme) {
  const Rect& r = rect;
  const Color outline = borderColor ? *borderColor : theme.border;
  const Color fill = backgroundColor ? *backgroundColor : theme.face;
  const double lw = lineWidth;
  switch (kind) {
    case ShapeKind::ShapeRectangle:
      d.fillRect(r, outline);
      d.fillRect(shrink(r, lw), fill);
      break;
    case ShapeKind::ShapeRoundRect: {
      const double rad = radius ? *radius : 12;
      d.fillRoundRect(r, outline, rad);
      // The inner radius is smaller by the line width, which keeps the ring even round the
      // corners: 12 with width 2 gives 10. A line thicker than the radius gives square inner
      // corners.
      d.fillRoundRect(shrink(r, lw), fill, std::max(rad - lw, 0.0));
      break;
    }
    case ShapeKind::ShapeEllipse:
      d.fillEllipse(r, outline);
      d.fillEllipse(shrink(r, lw), fill);
      break;
    // Centres the line across the rectangle: height 20 and width 4 start it 8 below the top.
    case ShapeKind::ShapeHLine: d.fillRect({r.x, r.y + (r.h - lw) * 0.5, r.w, lw}, outline); return;
    case ShapeKind::ShapeVLine: d.fillRect({r.x + (r.w - lw) * 0.5, r.y, lw, r.h}, outline); return;
    case ShapeKind::ShapeDiagonal: d.line(r.x, r.y, r.x + r.w, r.y + r.h, outline, lw); return;
    default: return;
  }
  if (!text.empty()) d.textIn(r, text, textColor(*this, theme), TextAlign::Center, 0);
}

}  // namespace kbgui
