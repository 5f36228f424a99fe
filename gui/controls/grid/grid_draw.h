// Grid drawing: the header with its sort triangle and column drag marks,
// the visual rows (break header rows with their group aggregates, data rows
// with selection, stripes, conditional colours and each cell kind), the
// current-cell frame, the in-place editor, the footer and the scroll
// indicator. Runs on the UI thread with the window's Drawing and theme.
#pragma once

#include <cstdint>
#include <string>

#include "gui/controls/bmp_file.h"
#include "gui/controls/grid/grid_model.h"

namespace kbgui {

// The image of an image cell, loaded once per path (failures included)
// into the grid's cache; empty for a file that is no regular BMP file of
// at most kMaxImageBytes. The cache is emptied first when the grid now
// draws on another renderer (its window changed).
GridTexture gridTexture(Grid& g, Drawing& d, const std::string& path);

void drawCell(Grid& g, Drawing& d, const Theme& theme, const GridColumn& col, const Rect& r, Color textCol,
              const std::string& text);
void drawGrid(Grid& g, Drawing& d, const Theme& theme);

}  // namespace kbgui
