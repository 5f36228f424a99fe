// Grid editing and selection on the UI side: who may edit which cell, the
// in-place editor and the combo choice list (startEdit, commitEdit), and
// current-row moves. Storing a value (changeCell), the row check
// (validateRow), selection, column moves and every change to the row list
// are the model's (grid_model.h).
//
// The editor commits into the row `editRow` names. The model's row
// operations keep `editRow` on its record or close the edit and the choice
// list when the record goes; startEdit is the only other writer of it.
#pragma once

#include <cstdint>
#include <string>

#include "gui/controls/grid/grid_model.h"

namespace kbgui {

bool columnEditable(const Grid& g, std::int64_t col);
bool cellEditable(const Grid& g, std::int64_t row, std::int64_t col);
// The kinds whose editor is the text field: text, number and date.
bool opensEditorByTyping(const Grid& g, std::int64_t col);

// startEdit and commitEdit are declared with the model, which the control
// API reaches them through.

// The current-row move behind arrows, paging, clicks and the Insert key:
// checks the row left, selects (a range with extend on a multi-select
// grid), scrolls the row into view and sends Selection.
void moveTo(Grid& g, std::int64_t row, bool extend);

}  // namespace kbgui
