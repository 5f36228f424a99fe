// Grid editing and selection: edit rights, storing edits by column kind
// with their events, row checks, current-row moves, column moves, and the
// choice list's choices landing only in the cell they were opened for.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "gui/controls/grid/grid_choice.h"
#include "gui/controls/input.h"
#include "gui/controls/popup_list.h"
#include "gui/core/tree.h"
#include "tests/gui/controls/grid/grid_view_fixture.h"

namespace kbgui::testctl {
namespace {

class GridEdit : public GridFixture {
 protected:
  // Types into the open editor, replacing its text, and stores it.
  void typeAndCommit(const std::string& s) {
    ASSERT_TRUE(g->editing);
    g->editor->content = s;
    commitEdit(*g);
  }
  PopupList* popup() { return dynamic_cast<PopupList*>(win->popup.get()); }
};

TEST_F(GridEdit, EditRightsResolveCellThenRowThenColumnThenGrid) {
  makeGrid(false, /*editable=*/false);
  auto a = col("a", GridColumnKind::ColumnText);
  col("img", GridColumnKind::ColumnImage);
  col("btn", GridColumnKind::ColumnButton);
  line({"x"});
  GuiLock hold;
  GridRow& r = g->rows[0];
  EXPECT_FALSE(cellEditable(*g, 0, 0));  // inherit everywhere, grid read-only
  r.editMode = EditMode::EditEditable;
  EXPECT_TRUE(cellEditable(*g, 0, 0));
  EXPECT_FALSE(cellEditable(*g, 0, 1));  // images and buttons never
  EXPECT_FALSE(cellEditable(*g, 0, 2));
  r.cellModes = {EditMode::EditReadOnly};
  EXPECT_FALSE(cellEditable(*g, 0, 0));
  r.cellModes = {EditMode::EditInherit};
  r.editMode = EditMode::EditInherit;
  g->editable = true;
  EXPECT_TRUE(cellEditable(*g, 0, 0));
  a->grayed = true;  // a grayed column is read-only unless the row says so
  EXPECT_FALSE(cellEditable(*g, 0, 0));
  r.editMode = EditMode::EditEditable;
  EXPECT_TRUE(cellEditable(*g, 0, 0));
  a->grayed = false;
  a->editMode = static_cast<EditMode>(7);  // unknown: refuses at its level
  r.editMode = EditMode::EditInherit;
  EXPECT_FALSE(cellEditable(*g, 0, 0));
  a->editMode = EditMode::EditInherit;
  g->grayed = true;
  EXPECT_FALSE(cellEditable(*g, 0, 0));
  EXPECT_FALSE(cellEditable(*g, 1, 0));
  EXPECT_FALSE(cellEditable(*g, 0, 3));
}

TEST_F(GridEdit, StoredFormByKindAndOneChangePerNewText) {
  makeGrid();
  col("t", GridColumnKind::ColumnText);
  col("n", GridColumnKind::ColumnNumber, 100, {}, 2);
  col("d", GridColumnKind::ColumnDate);
  line({"a", "1", "20240131"});
  struct Case {
    std::int64_t column;
    const char* typed;
    const char* stored;
    bool changes;
  };
  const Case cases[] = {
      {1, " 3,5 ", "3.5", true},
      {1, "abc", "abc", true},               // not checked against the kind
      {2, "2024-01-31", "20240131", false},  // the shown form round-trips
      {2, "2024-1-31", "20240131", false},   // not eight digits: dropped
      {2, "31/12/2023", "31122023", true},
      {2, "  ", "", true},
      {0, " keep blanks ", " keep blanks ", true},
  };
  GuiLock hold;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    takeGridEvents();
    startEdit(*g, 0, c.column, "", false);
    typeAndCommit(c.typed);
    EXPECT_EQ(cellText(g->rows[0], c.column), c.stored);
    const auto events = takeGridEvents();
    if (c.changes) {
      EXPECT_EQ(events, (std::vector<GridEvent>{change(1, c.stored, int(c.column) + 1)}));
    } else {
      EXPECT_TRUE(events.empty());
    }
  }
  changeCell(*g, 0, 0, "same");
  changeCell(*g, 0, 0, "same");
  EXPECT_EQ(takeGridEvents(), (std::vector<GridEvent>{change(1, "same", 1)}));
  EXPECT_TRUE(g->rows[0].modified);
  validateRow(*g, 0);
  validateRow(*g, 0);  // once only: the flag went
  EXPECT_EQ(takeGridEvents(), (std::vector<GridEvent>{validate(1, "same\tabc\t")}));
}

TEST_F(GridEdit, EditorStartsFromTheShownValueOrTheTypedText) {
  makeGrid();
  col("n", GridColumnKind::ColumnNumber, 100, {}, 2);
  line({"3,456"});
  GuiLock hold;
  startEdit(*g, 0, 0, "", false);
  EXPECT_EQ(g->editor->content, "3.46");
  EXPECT_EQ(g->editor->anchor, 0);
  EXPECT_EQ(g->editor->caret, 4);
  EXPECT_EQ(g->editor->kind, InputKind::ikDecimal);
  EXPECT_TRUE(g->editor->focused);
  cancelEdit(*g);
  EXPECT_FALSE(g->editing);
  EXPECT_FALSE(g->editor->focused);
  EXPECT_EQ(cellText(g->rows[0], 0), "3,456");
  startEdit(*g, 0, 0, "7", true);
  EXPECT_EQ(g->editor->content, "7");
  EXPECT_EQ(g->editor->anchor, 1);
  // Without a window nothing opens.
  auto orphan = newGrid(false, true, FillMode::FillProgram);
  addColumn(*orphan, "a", "", GridColumnKind::ColumnText, 100, {}, -1);
  addLine(*orphan, {"x"});
  startEdit(*orphan, 0, 0, "", false);
  EXPECT_FALSE(orphan->editing);
}

TEST_F(GridEdit, CheckCellsToggleTextually) {
  makeGrid();
  col("c", GridColumnKind::ColumnCheck);
  for (const char* v : {"1", "true", "TRUE", "0", "", "yes"}) line({v});
  GuiLock hold;
  for (std::int64_t r = 0; r < 6; ++r) startEdit(*g, r, 0, "", false);
  EXPECT_EQ(column(0), (std::vector<std::string>{"0", "1", "1", "1", "1", "1"}));
  EXPECT_FALSE(g->editing);
}

TEST_F(GridEdit, MovesSelectValidateAndReport) {
  makeGrid(/*multi=*/true);
  col("a", GridColumnKind::ColumnText);
  for (int i = 0; i < 8; ++i) line({"r" + std::to_string(i)});
  GuiLock hold;
  moveTo(*g, 99, false);
  EXPECT_EQ(g->currentRow, 7);
  EXPECT_EQ(takeGridEvents(), (std::vector<GridEvent>{selection(8, "r7", 1)}));
  moveTo(*g, 2, false);
  changeCell(*g, 2, 0, "edited");
  takeGridEvents();
  moveTo(*g, 5, true);
  EXPECT_EQ(takeGridEvents(), (std::vector<GridEvent>{validate(3, "edited"), selection(6, "r5", 1)}));
  std::vector<bool> sel;
  for (const GridRow& r : g->rows) sel.push_back(r.selected);
  EXPECT_EQ(sel, (std::vector<bool>{false, false, true, true, true, true, false, false}));
  EXPECT_EQ(g->anchorRow, 2);
  moveTo(*g, 5, false);  // same row: Selection again, no Validate
  EXPECT_EQ(takeGridEvents(), (std::vector<GridEvent>{selection(6, "r5", 1)}));
  selectRow(*g, 42, false);
  EXPECT_EQ(g->currentRow, 42);
  for (const GridRow& r : g->rows) EXPECT_FALSE(r.selected);
}

TEST_F(GridEdit, MoveColumnReinsertsAtThePosition) {
  makeGrid();
  for (const char* n : {"P", "Q", "R"}) col(n, GridColumnKind::ColumnText);
  struct Case {
    std::int64_t col, pos;
    std::vector<std::int64_t> order;
  };
  const Case cases[] = {
      {0, 2, {1, 2, 0}}, {2, 0, {2, 0, 1}}, {1, 99, {0, 2, 1}}, {1, -3, {1, 0, 2}}, {5, 0, {0, 1, 2}},
  };
  GuiLock hold;
  for (const Case& c : cases) {
    g->displayOrder = {0, 1, 2};
    moveColumn(*g, c.col, c.pos);
    EXPECT_EQ(g->displayOrder, c.order);
  }
}

TEST_F(GridEdit, ChoiceListStoresOnlyItsOwnChoiceInItsOwnCell) {
  makeGrid();
  col("k", GridColumnKind::ColumnCombo, 100, {"rouge", "vert", "bleu"});
  col("t", GridColumnKind::ColumnText);
  line({"vert", "a"});
  line({"bleu", "b"});
  GuiLock hold;
  startEdit(*g, 0, 0, "", false);
  ASSERT_NE(popup(), nullptr);
  EXPECT_EQ(popup()->highlighted, 1);
  EXPECT_TRUE(choiceListOpen(*g));
  popup()->choose(0);
  EXPECT_EQ(column(0), (std::vector<std::string>{"rouge", "bleu"}));
  EXPECT_EQ(takeGridEvents(), (std::vector<GridEvent>{change(1, "rouge", 1)}));

  // Closed without a choice (Escape, a press elsewhere): a context menu
  // the grid opens afterwards reports its item and stores nothing.
  startEdit(*g, 1, 0, "", false);
  closePopup(win);
  EXPECT_TRUE(g->choiceOpen);
  openPopupList(g, {"Copier", "Coller"}, -1, 10, 10, 50);
  popup()->choose(1);
  EXPECT_EQ(column(0), (std::vector<std::string>{"rouge", "bleu"}));
  EXPECT_EQ(takeGridEvents(), (std::vector<GridEvent>{selection(2, "Coller", 0)}));
  EXPECT_FALSE(g->choiceOpen);

  // An edit opened elsewhere while the list shows closes the list first.
  startEdit(*g, 1, 0, "", false);
  startEdit(*g, 0, 1, "", false);
  EXPECT_EQ(win->popup, nullptr);
  EXPECT_FALSE(g->choiceOpen);
  EXPECT_TRUE(g->editing);
}

// Every change to the row list while an edit is open: the edit stores into
// the record it was opened on, or closes when that record is gone.
TEST_F(GridEdit, OpenEditFollowsItsRecordThroughRowChanges) {
  makeGrid(/*multi=*/true);
  col("k", GridColumnKind::ColumnText);
  col("v", GridColumnKind::ColumnNumber);
  struct Case {
    const char* name;
    std::function<void(Grid&)> change;
    bool recordGone;
  };
  const Case cases[] = {
      {"insert before",
       [](Grid& gr) {
         insertRow(gr, 0, {"new", "0"});
       },
       false},
      {"insert after",
       [](Grid& gr) {
         insertRow(gr, 9, {"new", "0"});
       },
       false},
      {"sort descending", [](Grid& gr) { sortBy(gr, 1, false); }, false},
      {"break column", [](Grid& gr) { setBreak(gr, 1); }, false},
      {"delete another", [](Grid& gr) { deleteRow(gr, 0); }, false},
      {"delete it", [](Grid& gr) { deleteRow(gr, 2); }, true},
      {"delete selected",
       [](Grid& gr) {
         gr.rows[2].selected = true;
         deleteSelectedRows(gr);
       },
       true},
      {"delete all", [](Grid& gr) { clearRows(gr); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      GuiLock hold;
      clearRows(*g);
      g->breakColumn = -1;
    }
    // Record "b" (row 2) moves under every reorder: to 3 sorted
    // descending, to 1 ascending.
    for (const char* k : {"c", "e", "b", "a", "d"}) line({k, std::string(1, char(k[0] - 'a' + '1'))});
    GuiLock hold;
    startEdit(*g, 2, 0, "", false);
    g->editor->content = "typed";
    c.change(*g);
    takeGridEvents();
    commitEdit(*g);
    const auto events = takeGridEvents();
    std::vector<std::string> keys = column(0);
    if (c.recordGone) {
      EXPECT_FALSE(g->editing);
      EXPECT_TRUE(events.empty());
      EXPECT_EQ(std::count(keys.begin(), keys.end(), "typed"), 0);
    } else {
      // "b" became "typed" wherever it went; nothing else changed.
      EXPECT_EQ(std::count(keys.begin(), keys.end(), "typed"), 1);
      EXPECT_EQ(std::count(keys.begin(), keys.end(), "b"), 0);
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(cellText(g->rows[static_cast<std::size_t>(events[0].index - 1)], 1), "2");
    }
  }
}

// The same for an open choice list: a choice lands in its record or,
// when the record went, nowhere (the list is closed with it).
TEST_F(GridEdit, OpenChoiceFollowsItsRecordThroughRowChanges) {
  makeGrid(/*multi=*/true);
  col("k", GridColumnKind::ColumnText);
  col("c", GridColumnKind::ColumnCombo, 100, {"oui", "non"});
  struct Case {
    const char* name;
    std::function<void(Grid&)> change;
    bool recordGone;
  };
  const Case cases[] = {
      {"insert before",
       [](Grid& gr) {
         insertRow(gr, 0, {"new", "oui"});
       },
       false},
      {"sort descending", [](Grid& gr) { sortBy(gr, 0, false); }, false},
      {"break column", [](Grid& gr) { setBreak(gr, 0); }, false},
      {"delete it", [](Grid& gr) { deleteRow(gr, 2); }, true},
      {"delete all", [](Grid& gr) { clearRows(gr); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      GuiLock hold;
      clearRows(*g);
      g->breakColumn = -1;
    }
    for (const char* k : {"c", "e", "b", "a", "d"}) line({k, "oui"});
    GuiLock hold;
    startEdit(*g, 2, 1, "", false);  // record "b"
    PopupList* list = popup();
    ASSERT_NE(list, nullptr);
    std::shared_ptr<Control> keep = win->popup;
    c.change(*g);
    takeGridEvents();
    if (c.recordGone) {
      EXPECT_EQ(win->popup, nullptr);  // closed with its record
      EXPECT_FALSE(g->choiceOpen);
    }
    list->choose(1);  // even a list kept alive cannot store now
    const auto events = takeGridEvents();
    if (c.recordGone) {
      EXPECT_TRUE(events.empty());
      for (const GridRow& r : g->rows) EXPECT_EQ(cellText(r, 1), "oui");
    } else {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(cellText(g->rows[static_cast<std::size_t>(events[0].index - 1)], 0), "b");
      EXPECT_EQ(events[0], change(events[0].index, "non", 2));
    }
  }
}

}  // namespace
}  // namespace kbgui::testctl
