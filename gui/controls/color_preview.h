// ColorPreview: the colour a dialog started with (left half) beside the
// colour chosen so far (right half), over a checkerboard that shows
// through colours that are not opaque.
#pragma once

#include <memory>

#include "gui/core/control.h"

namespace kbgui {

// Not focusable, ignores input; reports "Control" as its type.
class ColorPreview : public Control {
 public:
  ColorPreview(Color initial, Color current);

  Color initial;
  Color current;

  Size preferredSize(Drawing& d, const Theme& theme) override;
  void draw(Drawing& d, const Theme& theme) override;
};

std::shared_ptr<ColorPreview> newColorPreview(Color initial, Color current);

}  // namespace kbgui
