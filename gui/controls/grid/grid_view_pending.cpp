// Placeholders for the Grid's view half (geometry, drawing, the editor and
// input), which lives in its own modules of this folder. Until they are in,
// the grid draws nothing and takes no input, so that the data model, the
// control API, CSV and JSON build and run on their own. The view modules
// replace this whole file.
#include "gui/controls/grid/grid_model.h"

namespace kbgui {

void Grid::draw(Drawing&, const Theme&) {}
Size Grid::preferredSize(Drawing& d, const Theme& theme) { return Control::preferredSize(d, theme); }
void Grid::onMouse(const MouseInput&) {}
bool Grid::onKey(KeyInput) { return false; }
void Grid::onText(const std::string&) {}
bool Grid::onWheel(double, double) { return false; }
void Grid::onFocus(bool) {}
bool Grid::acceptsText() { return false; }
int Grid::mouseCursor(double, double) { return 0; }
std::string Grid::valueText() { return std::to_string(currentRow + 1); }
void Grid::setValueText(const std::string&) {}
HitInfo Grid::hitInfo(double, double) { return {}; }
void Grid::onPopupChoice(int index, const std::string& text) { Control::onPopupChoice(index, text); }

void ensureRowVisible(Grid&, const Theme&, std::int64_t) {}
void ensureColVisible(Grid&, std::int64_t) {}
void startEdit(Grid&, std::int64_t, std::int64_t, const std::string&, bool) {}
void commitEdit(Grid& g) { cancelEdit(g); }

}  // namespace kbgui
