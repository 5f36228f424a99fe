// The Panel's scrolling by id, beside the control API (gui/app/api.h) and
// with its rules: any thread, under the GUI lock, never raising. An id that
// names no Panel is ignored (no change, no redraw, no wake-up). Offsets are
// clamped to the maxima of the panel's last layout.
#pragma once

#include "gui/app/api.h"

namespace kbgui::api {

// Scroll offsets := (x, y).
void panelScrollTo(const Target& id, double x, double y);
// Scroll offsets += (dx, dy).
void panelScrollBy(const Target& id, double dx, double dy);
// Scrolls the panel so that the child is visible with 8 px to spare. A
// child id that names no control changes nothing but still redraws.
void panelEnsureVisible(const Target& panelId, const Target& childId);

}  // namespace kbgui::api
