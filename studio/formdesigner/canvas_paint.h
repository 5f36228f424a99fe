// Painting the canvas: the dotted background and the window mock-up under
// the preview, the overlay over it. Paint only reads the canvas.
#pragma once

#include "gui/core/drawing.h"

namespace varno::designer {

// Dashes of 4 pixels and gaps of 3 along the segment; nothing below 1 px.
void dashedLine(kbgui::Drawing& d, kbgui::Color col, double x1, double y1, double x2, double y2);
// Top, right, bottom and left edges, each drawn clockwise.
void dashedRect(kbgui::Drawing& d, const kbgui::Rect& r, kbgui::Color col);

}  // namespace varno::designer
