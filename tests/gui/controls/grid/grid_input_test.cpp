// Grid input from synthetic events, as the window delivers them: editing
// by double click and typing, header sorting, dragging and resizing, the
// keys, manual fill mode, the wheel, focus loss and the value text.
#include <gtest/gtest.h>

#include "gui/controls/input.h"
#include "gui/controls/popup_list.h"
#include "tests/gui/controls/grid/grid_view_fixture.h"

namespace kbgui::testctl {
namespace {

inline constexpr SDL_Keycode kF2 = 0x4000003B;
inline constexpr SDL_Keycode kInsert = 0x40000049;

class GridInput : public GridFixture {
 protected:
  void click(double x, double y, std::uint16_t mods = 0, int clicks = 1, MouseButton b = MouseButton::Left) {
    g->onMouse(press(x, y, mods, b, clicks));
    g->onMouse(releaseAt(x, y, b));
  }
  void doubleClick(double x, double y) {
    click(x, y);
    click(x, y, 0, 2);
  }
  std::vector<bool> selected() const {
    std::vector<bool> out;
    for (const GridRow& r : g->rows) out.push_back(r.selected);
    return out;
  }
};

TEST_F(GridInput, DoubleClickTypeReturnThenDownValidates) {
  makeGrid();
  col("nom", GridColumnKind::ColumnText);
  col("qte", GridColumnKind::ColumnNumber, 100, {}, 2);
  line({"pomme", "3"});
  line({"poire", "4"});
  GuiLock hold;
  doubleClick(colX(1), rowY(0));
  ASSERT_TRUE(g->editing);
  EXPECT_EQ(g->editor->content, "3.00");
  EXPECT_EQ(g->editor->anchor, 0);  // the whole shown value selected
  g->onText("7");                   // replaces the selection
  g->onText(",5");
  EXPECT_EQ(g->mouseCursor(colX(1), rowY(0)), 1);
  EXPECT_TRUE(g->onKey(key(SDLK_RETURN)));
  EXPECT_FALSE(g->editing);
  EXPECT_EQ(takeGridEvents(),
            (std::vector<GridEvent>{selection(1, "pomme\t3", 2), selection(1, "pomme\t3", 2), change(1, "7.5", 2)}));
  EXPECT_TRUE(g->onKey(key(SDLK_DOWN)));
  EXPECT_EQ(takeGridEvents(), (std::vector<GridEvent>{validate(1, "pomme\t7.5"), selection(2, "poire\t4", 2)}));
  // Typing on a cell starts an edit with the typed text; a blank does not.
  g->onText(" ");
  EXPECT_FALSE(g->editing);
  g->onText("9");
  ASSERT_TRUE(g->editing);
  EXPECT_EQ(g->editor->content, "9");
  // Up stores and leaves upwards from the edited row.
  EXPECT_TRUE(g->onKey(key(SDLK_UP)));
  EXPECT_EQ(takeGridEvents(),
            (std::vector<GridEvent>{change(2, "9", 2), validate(2, "poire\t9"), selection(1, "pomme\t7.5", 2)}));
  // Escape closes without storing.
  g->onText("1");
  EXPECT_TRUE(g->onKey(key(SDLK_ESCAPE)));
  EXPECT_EQ(cellText(g->rows[0], 1), "7.5");
  EXPECT_TRUE(takeGridEvents().empty());
}

TEST_F(GridInput, HeaderClicksSortDragsMoveEdgesResize) {
  makeGrid();
  auto a = col("a", GridColumnKind::ColumnNumber);  // 2..102
  auto b = col("b", GridColumnKind::ColumnText);    // 102..202
  col("c", GridColumnKind::ColumnText);             // 202..302
  for (const char* v : {"10", "9", "x", "9"}) line({v, v});
  cellSlot(g->rows[3], 1) = "second 9";
  GuiLock hold;
  click(50, 20, 0, 1, MouseButton::Right);
  EXPECT_EQ(g->sortColumn, -1);
  click(50, 20);
  EXPECT_EQ(column(1), (std::vector<std::string>{"9", "second 9", "10", "x"}));
  g->onMouse(press(50, 20));
  g->onMouse(moveTo(56, 20));  // 6 px: still a click
  g->onMouse(releaseAt(56, 20));
  EXPECT_EQ(column(1), (std::vector<std::string>{"x", "10", "9", "second 9"}));
  EXPECT_FALSE(g->sortAscending);
  b->sortable = false;
  click(150, 20);
  EXPECT_EQ(g->sortColumn, 0);
  EXPECT_TRUE(takeGridEvents().empty());

  // A drag of more than 6 px onto the last column moves the first there.
  g->onMouse(press(50, 20));
  g->onMouse(moveTo(57, 20));
  EXPECT_TRUE(g->draggingCol);
  g->onMouse(moveTo(250, 20));
  g->onMouse(releaseAt(250, 20));
  EXPECT_EQ(g->displayOrder, (std::vector<std::int64_t>{1, 2, 0}));
  EXPECT_EQ(g->sortColumn, 0);  // a drag does not sort
  EXPECT_FALSE(g->draggingCol);
  EXPECT_EQ(g->pressedCol, -1);

  // Column b now spans 2..102: its right edge resizes.
  g->onMouse(press(101, 20));
  EXPECT_EQ(g->resizeCol, 1);
  EXPECT_EQ(g->mouseCursor(300, 200), 7);
  g->onMouse(moveTo(151, 20));
  EXPECT_EQ(b->requestedWidth, 150);
  g->onMouse(moveTo(-99, 20));
  EXPECT_EQ(b->requestedWidth, 24);
  g->onMouse(releaseAt(-99, 20));
  EXPECT_EQ(g->resizeCol, -1);
  (void)a;
}

TEST_F(GridInput, ComboAndCheckCellsByClick) {
  makeGrid();
  col("k", GridColumnKind::ColumnCombo, 100, {"oui", "non"});
  col("c", GridColumnKind::ColumnCheck);
  line({"oui", "0"});
  line({"non", "1"});
  GuiLock hold;
  click(colX(0), rowY(1));  // another row: only selects it
  EXPECT_EQ(win->popup, nullptr);
  click(colX(0), rowY(1));  // now current: opens the list
  auto* list = dynamic_cast<PopupList*>(win->popup.get());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->highlighted, 1);
  // Keys the list does not take must not act on the rows under it.
  g->fillMode = FillMode::FillManual;
  g->rows[1].selected = true;
  EXPECT_FALSE(g->onKey(key(SDLK_DELETE)));
  EXPECT_EQ(g->rows.size(), 2u);
  list->choose(0);
  EXPECT_EQ(column(0), (std::vector<std::string>{"oui", "oui"}));
  takeGridEvents();
  click(colX(1), rowY(0));  // single click toggles
  EXPECT_EQ(column(1), (std::vector<std::string>{"1", "1"}));
  doubleClick(colX(1), rowY(0));  // a double click toggles once
  EXPECT_EQ(column(1), (std::vector<std::string>{"0", "1"}));
  g->onKey(key(SDLK_SPACE));  // Space toggles the current check cell
  EXPECT_EQ(column(1), (std::vector<std::string>{"1", "1"}));
}

TEST_F(GridInput, ManualFillInsertAndDelete) {
  makeGrid(/*multi=*/true, true, FillMode::FillManual);
  col("img", GridColumnKind::ColumnImage);
  auto t = col("t", GridColumnKind::ColumnText);
  t->editMode = EditMode::EditReadOnly;
  col("n", GridColumnKind::ColumnNumber);
  GuiLock hold;
  EXPECT_TRUE(g->onKey(key(kInsert)));
  EXPECT_EQ(takeGridEvents(), (std::vector<GridEvent>{selection(1, "\t\t", 1), change(1, "insert", 0)}));
  ASSERT_TRUE(g->editing);
  EXPECT_EQ(g->editCol, 2);  // the first editable typed column
  g->onText("5");
  g->onKey(key(SDLK_RETURN));
  takeGridEvents();
  for (int i = 1; i < 5; ++i) line({"", "r" + std::to_string(i), ""});
  g->rows[0].selected = false;
  click(colX(1), rowY(1), kCtrl);
  click(colX(1), rowY(3), kCtrl);
  takeGridEvents();
  EXPECT_TRUE(g->onKey(key(SDLK_DELETE)));
  EXPECT_EQ(takeGridEvents(), (std::vector<GridEvent>{change(0, "delete 2", 0)}));
  EXPECT_EQ(column(1), (std::vector<std::string>{"", "r2", "r4"}));
  EXPECT_EQ(g->currentRow, 2);
  EXPECT_EQ(selected(), (std::vector<bool>{false, false, true}));
  // Nothing selected: nothing sent, every cell kept. Program fill mode:
  // keys not taken.
  g->rows[2].selected = false;
  EXPECT_TRUE(g->onKey(key(SDLK_DELETE)));
  EXPECT_TRUE(takeGridEvents().empty());
  EXPECT_EQ(column(1), (std::vector<std::string>{"", "r2", "r4"}));
  g->fillMode = FillMode::FillProgram;
  EXPECT_FALSE(g->onKey(key(SDLK_DELETE)));
  EXPECT_FALSE(g->onKey(key(kInsert)));
}

TEST_F(GridInput, KeysWithoutAnEdit) {
  makeGrid();
  auto a = col("a", GridColumnKind::ColumnText);
  col("b", GridColumnKind::ColumnText);
  col("c", GridColumnKind::ColumnText);
  GuiLock hold;
  EXPECT_FALSE(g->onKey(key(SDLK_DOWN)));  // no rows
  for (int i = 0; i < 30; ++i) line({"r" + std::to_string(i)});
  EXPECT_TRUE(g->onKey(key(SDLK_PAGEDOWN)));
  EXPECT_EQ(g->currentRow, 7);  // from no row (-1) by the 8 visible rows
  EXPECT_TRUE(g->onKey(key(SDLK_END)));
  EXPECT_EQ(g->currentRow, 29);
  EXPECT_EQ(g->scrollRow, 22);
  EXPECT_TRUE(g->onKey(key(SDLK_HOME, kShift)));  // single select: no range
  EXPECT_EQ(selected()[29], false);
  EXPECT_FALSE(g->onKey(key(SDLK_A, kCtrl)));  // single select
  EXPECT_FALSE(g->onKey(key(SDLK_SPACE)));
  EXPECT_TRUE(g->onKey(key(SDLK_RIGHT)));
  EXPECT_EQ(g->currentCol, 1);
  g->displayOrder = {2, 0, 1};
  EXPECT_TRUE(g->onKey(key(SDLK_RIGHT)));  // 1 is last shown: stays
  EXPECT_EQ(g->currentCol, 1);
  EXPECT_TRUE(g->onKey(key(SDLK_LEFT)));
  EXPECT_EQ(g->currentCol, 0);
  g->columns[0]->visible = false;  // not shown: counts as before the first
  EXPECT_TRUE(g->onKey(key(SDLK_RIGHT)));
  EXPECT_EQ(g->currentCol, 2);
  // A read-only cell: Return checks the row and is not taken; F2 is.
  a->visible = true;
  g->currentCol = 0;
  g->editable = false;
  changeCell(*g, 0, 0, "changed");
  takeGridEvents();
  EXPECT_FALSE(g->onKey(key(SDLK_RETURN)));
  EXPECT_EQ(takeGridEvents(), (std::vector<GridEvent>{validate(1, "changed\t\t")}));
  EXPECT_TRUE(g->onKey(key(kF2)));
  EXPECT_FALSE(g->acceptsText());
  g->editable = true;
  EXPECT_TRUE(g->acceptsText());
  EXPECT_TRUE(g->onKey(key(kF2)));
  EXPECT_TRUE(g->editing);
  // Losing the focus stores the edit and checks the row.
  g->onText("z");
  g->onFocus(false);
  EXPECT_EQ(takeGridEvents(), (std::vector<GridEvent>{change(1, "z", 1), validate(1, "z\t\t")}));
}

TEST_F(GridInput, MultiSelectKeysAndCtrlClicks) {
  makeGrid(/*multi=*/true);
  col("a", GridColumnKind::ColumnText);
  for (int i = 0; i < 6; ++i) line({"r" + std::to_string(i)});
  GuiLock hold;
  click(colX(0), rowY(2));
  click(colX(0), rowY(5), kShift);
  EXPECT_EQ(selected(), (std::vector<bool>{false, false, true, true, true, true}));
  click(colX(0), rowY(3), kCtrl);
  EXPECT_EQ(selected(), (std::vector<bool>{false, false, true, false, true, true}));
  EXPECT_EQ(g->anchorRow, 3);
  EXPECT_EQ(takeGridEvents().back(), selection(4, "r3", 1));
  EXPECT_TRUE(g->onKey(key(SDLK_SPACE)));
  EXPECT_TRUE(g->rows[3].selected);
  EXPECT_TRUE(g->onKey(key(SDLK_A, kCtrl)));
  EXPECT_EQ(selected(), std::vector<bool>(6, true));
  EXPECT_TRUE(takeGridEvents().empty());
}

TEST_F(GridInput, WheelAndValueText) {
  makeGrid();
  col("a", GridColumnKind::ColumnText, 600);
  for (int i = 0; i < 30; ++i) line({"r"});
  GuiLock hold;
  g->scrollRow = 10;
  EXPECT_TRUE(g->onWheel(0, 0.2));
  EXPECT_EQ(g->scrollRow, 10);
  EXPECT_TRUE(g->onWheel(0, 1));
  EXPECT_EQ(g->scrollRow, 7);
  EXPECT_TRUE(g->onWheel(0, -100));
  EXPECT_EQ(g->scrollRow, 30 - 8);
  EXPECT_TRUE(g->onWheel(-100, 0));
  EXPECT_EQ(g->scrollX, 600 - 400 + 14);
  EXPECT_EQ(g->valueText(), "0");
  g->rows[0].selected = true;
  g->setValueText(" 3 ");
  EXPECT_EQ(g->valueText(), "3");
  EXPECT_FALSE(g->rows[0].selected);
  EXPECT_TRUE(g->rows[2].selected);
  g->setValueText("x");
  EXPECT_EQ(g->valueText(), "3");
  auto orphan = newGrid(false, true, FillMode::FillProgram);
  EXPECT_FALSE(orphan->onWheel(0, 1));
  EXPECT_FALSE(orphan->onKey(key(SDLK_DOWN)));
}

}  // namespace
}  // namespace kbgui::testctl
