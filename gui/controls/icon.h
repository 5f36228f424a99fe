// Icon: the picture at the left of a message box (error, warning, question,
// information), drawn from the toolkit's shapes at any size.
#pragma once

#include <memory>
#include <vector>

#include "gui/core/control.h"

namespace kbgui {

enum IconKind : int {
  iconNone = 0,
  iconError = 1,
  iconWarning = 2,
  iconQuestion = 3,
  iconInformation = 4,
};

// Invariant: not focusable and deaf to input; a kind outside 1..4 draws
// nothing.
class Icon : public Control {
 public:
  explicit Icon(int kind);

  int kind;

  void draw(Drawing& d, const Theme& theme) override;
  Size preferredSize(Drawing& d, const Theme& theme) override;
  std::string typeName() override;
};

// An Icon of `size` × `size`, not stretched across its container.
std::shared_ptr<Icon> newIconView(int kind, double size);

// Segments between consecutive points, then a disc of half the width at
// every point (round joints and ends).
void thickPolyline(Drawing& d, const std::vector<Point>& pts, Color c, double width);

}  // namespace kbgui
