// The choice list of a Grid's combo cells and the one path by which a
// choice made in it reaches a cell.
//
// The list is opened with a GridChoiceOwner as its owner, not the grid:
// the popup hands a choice to its owner only, so a choice reaches the cell
// only when it comes from the list the grid opened for that cell. Every
// other popup the grid owns (a context menu opened through the control
// API) reports to Grid::onPopupChoice, which never stores into a cell, even
// when a choice list was closed earlier by Escape or a press elsewhere
// without the grid hearing of it.
#pragma once

#include <memory>
#include <string>

#include "gui/controls/grid/grid_model.h"

namespace kbgui {

// Has no registry id, so it never sends events itself.
class GridChoiceOwner : public Control {
 public:
  explicit GridChoiceOwner(const std::shared_ptr<Grid>& g);
  std::weak_ptr<Grid> grid;
  // Stores the choice in editRow, editCol while choiceOpen is set: the
  // row operations move editRow with its record or clear choiceOpen when
  // the record goes, and startEdit clears it when the edit moves on.
  void onPopupChoice(int index, const std::string& text) override;
  std::string typeName() override;
};

// Opens the choice list of a combo cell below the rectangle r (the cell).
void openChoiceList(Grid& g, const std::vector<std::string>& choices, int selected, const Rect& r);

// The window's popup is the choice list this grid opened.
bool choiceListOpen(const Grid& g);

}  // namespace kbgui
