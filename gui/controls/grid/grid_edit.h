// Grid editing and selection: who may edit which cell, the in-place editor
// and the choice list of combo cells, storing an edited value with its
// Change event, the row check (Validate) that reports a modified row once
// it is left, row selection and current-row moves, and column reordering.
//
// The editor commits into the row `editRow` names. The model's row
// operations (insert, delete, clear, reorder) keep `editRow` on its record
// or close the edit and the choice list when the record goes; the only
// other writer of `editRow` is startEdit here. A combo choice is stored
// only when it comes back from the choice list startEdit opened (through
// its own owner, GridChoiceOwner), never from another popup of the grid.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gui/controls/grid/grid_model.h"

namespace kbgui {

bool columnEditable(const Grid& g, std::int64_t col);
bool cellEditable(const Grid& g, std::int64_t row, std::int64_t col);
// The kinds whose editor is the text field: text, number and date.
bool opensEditorByTyping(const Grid& g, std::int64_t col);

// Stores text in a cell when it differs; sets `modified`, sends Change.
void changeCell(Grid& g, std::int64_t row, std::int64_t col, const std::string& text);
// Opens the editor (text, number, date), the choice list (combo) or
// toggles a check cell. useText: typing started the edit with `text`.
void startEdit(Grid& g, std::int64_t row, std::int64_t col, const std::string& text,
               bool useText);
void commitEdit(Grid& g);
void cancelEdit(Grid& g);
// Sends Validate for a modified row and clears its flag.
void validateRow(Grid& g, std::int64_t row);
void selectRow(Grid& g, std::int64_t row, bool extend);
void moveTo(Grid& g, std::int64_t row, bool extend);
void moveColumn(Grid& g, std::int64_t col, std::int64_t position);

// The row's cells joined by tabs, as row events carry them.
std::string rowText(const Grid& g, std::int64_t row);

// The choice list startEdit opened is the window's popup now.
bool choiceListOpen(const Grid& g);

// The owner of the grid's choice lists: the popup tells it the choice, and
// it alone stores a choice into the cell. A choice made in any other popup
// the grid owns (a context menu) reaches Grid::onPopupChoice and is
// reported, never stored. Has no registry id, so it sends nothing itself.
class GridChoiceOwner : public Control {
 public:
  explicit GridChoiceOwner(const std::shared_ptr<Grid>& g);
  std::weak_ptr<Grid> grid;
  void onPopupChoice(int index, const std::string& text) override;
  std::string typeName() override;
};

}  // namespace kbgui
