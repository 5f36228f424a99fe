// Grid input: the grid's answers to mouse presses, moves and releases,
// keys, typed text, the wheel, focus changes and popup choices, and its
// value as text. They run on the UI thread under the UI lock, are built
// from the editing operations (grid_edit.h) and the geometry
// (grid_geometry.h), and never draw.
#pragma once

#include <string>

#include "gui/controls/grid/grid_model.h"

namespace kbgui {

void gridOnMouse(Grid& g, const MouseInput& m);
bool gridOnKey(Grid& g, KeyInput k);
void gridOnText(Grid& g, const std::string& s);
bool gridOnWheel(Grid& g, double dx, double dy);
void gridOnFocus(Grid& g, bool gained);
// A choice from a popup the grid owns that is not its choice list.
void gridOnPopupChoice(Grid& g, int index, const std::string& text);
bool gridAcceptsText(Grid& g);
std::string gridValueText(const Grid& g);
void gridSetValueText(Grid& g, const std::string& s);

// Manual fill mode: deletes the selected rows (Delete), appends a row and
// opens its first typed cell (Insert).
void deleteRowsByKey(Grid& g);
void insertRowByKey(Grid& g);

}  // namespace kbgui
