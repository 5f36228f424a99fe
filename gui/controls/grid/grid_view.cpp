// The Grid's virtual operations on the UI side: each hands over to the
// geometry, drawing and input modules, which work on the grid's fields.
#include "gui/controls/grid/grid_draw.h"
#include "gui/controls/grid/grid_geometry.h"
#include "gui/controls/grid/grid_input.h"

namespace kbgui {

void Grid::draw(Drawing& d, const Theme& theme) {
  // The layout of this frame has just set the rect: a request to show a
  // row made before the first layout can now use the real body height.
  revealPending(*this, theme);
  drawGrid(*this, d, theme);
}
Size Grid::preferredSize(Drawing&, const Theme& theme) { return gridPreferredSize(*this, theme); }
void Grid::onMouse(const MouseInput& m) { gridOnMouse(*this, m); }
bool Grid::onKey(KeyInput k) { return gridOnKey(*this, k); }
void Grid::onText(const std::string& s) { gridOnText(*this, s); }
bool Grid::onWheel(double dx, double dy) { return gridOnWheel(*this, dx, dy); }
void Grid::onFocus(bool gained) { gridOnFocus(*this, gained); }
bool Grid::acceptsText() { return gridAcceptsText(*this); }
int Grid::mouseCursor(double x, double y) { return gridMouseCursor(*this, x, y); }
std::string Grid::valueText() { return gridValueText(*this); }
void Grid::setValueText(const std::string& s) { gridSetValueText(*this, s); }
HitInfo Grid::hitInfo(double x, double y) { return gridHitInfo(*this, x, y); }
void Grid::onPopupChoice(int index, const std::string& text) { gridOnPopupChoice(*this, index, text); }

}  // namespace kbgui
