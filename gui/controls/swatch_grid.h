// SwatchGrid: the colour dialog's grid of colour swatches, 8 to a row; a
// press on a swatch selects it and reports its colour. Also hexOf, the
// colour text shared by the grid, the colour dialog and the GUI package.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/core/control.h"

namespace kbgui {

// "#RRGGBB" in upper-case hexadecimal, then "AA" when alpha is below 255.
std::string hexOf(Color c);

// Invariant: `selected` is -1 or was a valid index when a press set it
// (the owner may shorten `colors` later: drawing only highlights an index
// that exists). Not focusable; reports "Control" as its type.
class SwatchGrid : public Control {
 public:
  SwatchGrid();

  std::vector<Color> colors;
  int selected = -1;

  static constexpr double cell = 26;    // swatch pitch
  static constexpr double swatch = 22;  // swatch side
  static constexpr double inset = 2;    // from the control's edge

  Size preferredSize(Drawing& d, const Theme& theme) override;
  void draw(Drawing& d, const Theme& theme) override;
  // A press of any button on a swatch: selects it and emits Change with
  // its 1-based index and its hexOf text.
  void onMouse(const MouseInput& m) override;
};

std::shared_ptr<SwatchGrid> newSwatchGrid(const std::vector<Color>& colors);

}  // namespace kbgui
