// The Grid's records: constructors, padding, column lookup, and above all
// the row operations, which must carry an open edit or choice list with
// its record (or close it when the record goes) and move the current row
// as each operation promises.
#include <gtest/gtest.h>

#include <functional>

#include "gui/controls/grid/grid_choice.h"
#include "gui/controls/grid/grid_model.h"
#include "gui/controls/input.h"
#include "gui/controls/popup_list.h"
#include "gui/core/tree.h"
#include "tests/gui/controls/grid/grid_fixture.h"

namespace kbgui {
namespace {

using testgrid::firstCells;
using testgrid::GridEvent;
using testgrid::GridFixture;
using testgrid::takeEvents;

TEST_F(GridFixture, ColumnsPadRowsAndGetIdsOfTheirOwn) {
  GuiLock hold;
  addLine(*grid, {"a", "b", "c", "d", "e"});  // longer than the columns: kept whole
  auto k = addColumn(*grid, "k", "", ColumnText, 10, {}, -1);
  addColumn(*grid, "n", "Number", ColumnNumber, 120, {}, 99);
  addLine(*grid, {"x"});
  EXPECT_EQ(rowCells(*grid, grid->rows[0]), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(rowCells(*grid, grid->rows[1]), (std::vector<std::string>{"x", ""}));
  // The third column shows the first extra text of the long row.
  addColumn(*grid, "t", "T", ColumnText, 50, {}, -1);
  EXPECT_EQ(cellText(grid->rows[0], 2), "c");
  EXPECT_EQ(cellText(grid->rows[1], 2), "");
  EXPECT_EQ(rowCells(*grid, grid->rows[1]), (std::vector<std::string>{"x", "", ""}));

  EXPECT_EQ(k->text, "k");  // caption defaults to the name
  EXPECT_EQ(grid->columns[1]->text, "Number");
  EXPECT_EQ(grid->columns[1]->decimals, kMaxDecimals);
  EXPECT_EQ(colWidth(*grid, 0), 24);
  EXPECT_EQ(colWidth(*grid, 1), 120);
  EXPECT_EQ(grid->displayOrder, (std::vector<std::int64_t>{0, 1, 2}));
  EXPECT_GT(k->id, 0);
  EXPECT_NE(k->id, grid->columns[1]->id);
  EXPECT_EQ(control(k->id).get(), k.get());
  EXPECT_EQ(k->window, win);
  EXPECT_EQ(k->typeName(), "Grid Column");
  EXPECT_EQ(grid->typeName(), "Grid");
  grid->columns[2]->visible = false;
  EXPECT_EQ(shownColumns(*grid), (std::vector<std::int64_t>{0, 1}));
  EXPECT_EQ(totalWidth(*grid), 144);
}

// The imports' index of the columns answers as columnIndex does: names
// first in any ASCII case, then captions, the first column of a repeated
// text, the empty text, and columns added as the import goes.
TEST_F(GridFixture, ColumnLookupAnswersAsColumnIndex) {
  GuiLock hold;
  addColumn(*grid, "Nom", "Libellé", ColumnText, 120, {}, -1);
  addColumn(*grid, "", "Prix", ColumnText, 120, {}, -1);
  addColumn(*grid, "prix", "Autre", ColumnNumber, 120, {}, -1);
  addColumn(*grid, "Qte", "nom", ColumnText, 120, {}, -1);
  addColumn(*grid, "NOM", "x", ColumnText, 120, {}, -1);
  ColumnLookup lookup(*grid);
  const char* texts[] = {"nom", "NoM", "PRIX", "prix", "autre", "x", "", "libellé", "LIBELLé", "qte", "zz", "Libell"};
  for (const char* t : texts) EXPECT_EQ(lookup.find(t), columnIndex(*grid, t)) << t;
  EXPECT_EQ(lookup.find("PRIX"), 2);
  EXPECT_EQ(lookup.find(""), 1);
  addColumn(*grid, "zz", "Zed", ColumnText, 120, {}, -1);
  lookup.added(*grid);
  for (const char* t : {"ZZ", "zed", "nom"}) EXPECT_EQ(lookup.find(t), columnIndex(*grid, t)) << t;
  EXPECT_EQ(lookup.find("zed"), 5);
}
TEST_F(GridFixture, ColumnWithoutWindowGetsAnIdAndFollowsTheGridIntoOne) {
  auto g = newGrid(false, true, FillProgram);
  auto c = addColumn(*g, "a", "A", ColumnText, 50, {}, -1);
  EXPECT_GT(c->id, 0);
  EXPECT_EQ(c->window, nullptr);
  addChild(win, g);
  GuiLock hold;
  EXPECT_EQ(c->window, win);
}

TEST_F(GridFixture, AlignmentFollowsTheKind) {
  GuiLock hold;
  const std::uint8_t want[] = {0, 2, 0, 1, 1, 0, 1, 0};  // kinds 0..7
  for (std::uint8_t kind = 0; kind < 8; ++kind) {
    EXPECT_EQ(addColumn(*grid, "c", "", kind, 50, {}, -1)->align, want[kind]) << int(kind);
  }
}

TEST_F(GridFixture, ColumnIndexTriesNamesBeforeCaptions) {
  GuiLock hold;
  addColumn(*grid, "first", "Price", ColumnText, 50, {}, -1);
  addColumn(*grid, "price", "Other", ColumnText, 50, {}, -1);
  addColumn(*grid, "PRICE", "Again", ColumnText, 50, {}, -1);
  EXPECT_EQ(columnIndex(*grid, "Price"), 1);  // a name wins over an earlier caption
  EXPECT_EQ(columnIndex(*grid, "other"), 1);
  EXPECT_EQ(columnIndex(*grid, "none"), -1);
  EXPECT_EQ(columnIndex(*newGrid(false, false, 0), "x"), -1);
}

// --- Fault: edits and choices landing in another record -------------------------

struct RowOp {
  const char* name;
  std::function<void(Grid&)> run;
  const char* editedAfter;  // the record under editRow afterwards; nullptr: edit closed
};

// Rows A B C D, the edit (or choice) open on C.
class EditFollowsRecord : public GridFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(EditFollowsRecord, EveryRowOperationKeepsTheEditOnItsRecord) {
  const bool choice = GetParam();
  const RowOp ops[] = {
      {"insert before", [](Grid& g) { insertRow(g, 0, {"new"}); }, "C"},
      {"insert after", [](Grid& g) { insertRow(g, 3, {"new"}); }, "C"},
      {"append", [](Grid& g) { addLine(g, {"new"}); }, "C"},
      {"delete before", [](Grid& g) { deleteRow(g, 0); }, "C"},
      {"delete it", [](Grid& g) { deleteRow(g, 2); }, nullptr},
      {"delete selected around",
       [](Grid& g) {
         g.rows[0].selected = g.rows[3].selected = true;
         deleteSelectedRows(g);
       },
       "C"},
      {"delete selected it",
       [](Grid& g) {
         g.rows[2].selected = true;
         deleteSelectedRows(g);
       },
       nullptr},
      {"sort descending", [](Grid& g) { sortBy(g, 0, false); }, "C"},
      {"break column",
       [](Grid& g) {
         cellSlot(g.rows[2], 1) = "1";  // C alone in the first group
         setBreak(g, 1);
       },
       "C"},
      {"reorder",
       [](Grid& g) {
         reorderRows(g, {3, 2, 1, 0});
       },
       "C"},
      {"clear", [](Grid& g) { clearRows(g); }, nullptr},
  };
  for (const RowOp& op : ops) {
    SCOPED_TRACE(op.name);
    {
      GuiLock hold;
      clearRows(*grid);
      fill({"A", "B", "C", "D"});
      grid->editRow = 2;
      grid->editCol = 0;
      if (choice) {
        grid->choiceOpen = true;
        openChoiceList(*grid, {"x", "y"}, -1, {0, 0, 50, 30});
      } else {
        grid->editing = true;
        grid->editor->focused = true;
      }
      op.run(*grid);
    }
    GuiLock hold;
    if (op.editedAfter) {
      EXPECT_TRUE(choice ? grid->choiceOpen : grid->editing);
      ASSERT_TRUE(grid->validRow(grid->editRow));
      EXPECT_EQ(cellText(grid->rows[static_cast<std::size_t>(grid->editRow)], 0), op.editedAfter);
      if (choice) {
        EXPECT_NE(win->popup, nullptr);  // a list still in use stays open
      }
    } else {
      EXPECT_FALSE(grid->editing);
      EXPECT_FALSE(grid->choiceOpen);
      EXPECT_FALSE(grid->editor->focused);
    }
    closePopup(win);
  }
}

INSTANTIATE_TEST_SUITE_P(EditorAndChoiceList, EditFollowsRecord, ::testing::Bool());

TEST_F(GridFixture, ClosingTheChoiceLeavesAnotherControlsPopupAlone) {
  GuiLock hold;
  fill({"A"});
  auto other = newGrid(false, true, 0);
  addChild(win, other);
  grid->choiceOpen = true;
  grid->editRow = 0;
  openPopupList(other, {"x"}, -1, 0, 0, 50);
  clearRows(*grid);
  EXPECT_FALSE(grid->choiceOpen);
  EXPECT_NE(win->popup, nullptr);
}

TEST_F(GridFixture, CurrentRowFollowsEachOperationsRule) {
  GuiLock hold;
  fill({"A", "B", "C", "D", "E"});
  grid->currentRow = 2;
  insertRow(*grid, 1, {"x"});  // before: the same record stays current
  EXPECT_EQ(grid->currentRow, 3);
  insertRow(*grid, 99, {"y"});  // after (appended)
  EXPECT_EQ(grid->currentRow, 3);
  deleteRow(*grid, 0);  // before: the number stays, the next record moves under it
  EXPECT_EQ(firstCells(*grid)[static_cast<std::size_t>(grid->currentRow)], "D");
  sortBy(*grid, 0, false);  // a sort carries the current record
  EXPECT_EQ(firstCells(*grid)[static_cast<std::size_t>(grid->currentRow)], "D");
  grid->currentRow = grid->rowCount() - 1;
  deleteRow(*grid, grid->rowCount() - 1);
  EXPECT_EQ(grid->currentRow, grid->rowCount() - 1);
  while (grid->rowCount() > 0) deleteRow(*grid, 0);
  EXPECT_EQ(grid->currentRow, -1);
}

TEST_F(GridFixture, DeletingSelectedRowsSelectsTheNewCurrentRow) {
  GuiLock hold;
  fill({"r0", "r1", "r2", "r3", "r4"});
  grid->rows[1].selected = grid->rows[3].selected = true;
  grid->currentRow = 3;
  EXPECT_EQ(deleteSelectedRows(*grid), 2);
  EXPECT_EQ(firstCells(*grid), (std::vector<std::string>{"r0", "r2", "r4"}));
  EXPECT_EQ(grid->currentRow, 2);
  EXPECT_TRUE(grid->rows[2].selected);
  EXPECT_EQ(deleteSelectedRows(*grid), 1);  // the new current row was selected
  EXPECT_EQ(firstCells(*grid), (std::vector<std::string>{"r0", "r2"}));
  grid->rows[1].selected = false;
  EXPECT_EQ(deleteSelectedRows(*grid), 0);                               // nothing selected: nothing goes
  EXPECT_EQ(firstCells(*grid), (std::vector<std::string>{"r0", "r2"}));  // cells kept
}

TEST_F(GridFixture, ReorderRefusesWhatIsNoPermutation) {
  GuiLock hold;
  fill({"A", "B", "C"});
  for (const auto& bad : std::vector<std::vector<std::int64_t>>{{0, 1}, {0, 0, 1}, {0, 1, 3}, {-1, 0, 1}}) {
    reorderRows(*grid, bad);
    EXPECT_EQ(firstCells(*grid), (std::vector<std::string>{"A", "B", "C"}));
  }
}

// --- Record changes and their events ------------------------------------------------

TEST_F(GridFixture, ChangeIsSentOnceAndValidateOnlyForModifiedRows) {
  GuiLock hold;
  fill({"A", "B"});
  changeCell(*grid, 1, 0, "x");
  changeCell(*grid, 1, 0, "x");  // the same text: nothing
  changeCell(*grid, 5, 0, "y");  // out of range: nothing
  validateRow(*grid, 0);         // not modified: nothing
  validateRow(*grid, 1);
  validateRow(*grid, 1);  // validated already
  EXPECT_EQ(takeEvents(), (std::vector<GridEvent>{{EventKind::Change, 2, "x", 1}, {EventKind::Validate, 2, "x\t", 0}}));
}

TEST_F(GridFixture, SelectRowAndMoveColumn) {
  GuiLock hold;
  fill({"A", "B", "C"});
  selectRow(*grid, 0, false);
  selectRow(*grid, 2, true);
  EXPECT_TRUE(grid->rows[0].selected && grid->rows[2].selected);
  selectRow(*grid, 7, false);  // out of range: only the current row is set
  EXPECT_FALSE(grid->rows[0].selected || grid->rows[2].selected);
  EXPECT_EQ(grid->currentRow, 7);

  addColumn(*grid, "r", "R", ColumnText, 50, {}, -1);  // order P Q R = 0 1 2
  moveColumn(*grid, 0, 2);
  EXPECT_EQ(grid->displayOrder, (std::vector<std::int64_t>{1, 2, 0}));
  grid->displayOrder = {0, 1, 2};
  moveColumn(*grid, 2, 0);
  EXPECT_EQ(grid->displayOrder, (std::vector<std::int64_t>{2, 0, 1}));
  moveColumn(*grid, 9, 0);   // not in the order: nothing
  moveColumn(*grid, 2, 99);  // clamped to the end
  EXPECT_EQ(grid->displayOrder, (std::vector<std::int64_t>{0, 1, 2}));
}

}  // namespace
}  // namespace kbgui
