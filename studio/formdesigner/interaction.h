// Editing the form with the mouse and the keyboard on the canvas: select,
// move (snapped inside "absolue" containers, else dropped elsewhere in the
// tree), resize by the eight handles, bring a tab page forward, delete,
// climb to the parent, nudge. Every edit writes the model; the program
// hears Selection (the selected node's name) and Change (empty text).
#pragma once

#include <cstdint>

#include "studio/formdesigner/canvas.h"

namespace varno::designer {

// Sets the selection and emits Selection, every time.
void select(FormCanvas& c, const FormNodeP& node);
// The selection's handle under the point (13 x 13 squares), -1 for none.
std::int64_t handleAt(const FormCanvas& c, double x, double y);
// Ends a move drag at the release point.
void finishMove(FormCanvas& c, double x, double y);
// Removes the selected node (never the root).
void deleteSelected(FormCanvas& c);

}  // namespace varno::designer
