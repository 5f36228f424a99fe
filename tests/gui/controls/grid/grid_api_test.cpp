// The Grid's control API by id: neutral results for wrong ids, the dirty
// mark and the wake-up, then the members' effects on rows, selection,
// search, footers, formats, the break and the edit settings.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "gui/controls/grid/grid_api.h"
#include "gui/controls/grid/grid_model.h"
#include "gui/core/layout.h"
#include "gui/core/tree.h"
#include "tests/gui/controls/grid/grid_fixture.h"

namespace kbgui {
namespace {

using testgrid::firstCells;
using testgrid::GridFixture;
using testgrid::takeEvents;
using namespace kbgui::api;
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

class GridApi : public GridFixture {
 protected:
  GridId id = 0;
  void SetUp() override {
    GridFixture::SetUp();
    id = grid->id;
    wakeEvent = 0x8000;
    uiRunning = true;
  }
  void TearDown() override {
    uiRunning = false;
    wakeEvent = 0;
    GridFixture::TearDown();
  }
  void clean() {
    GuiLock hold;
    win->dirty = false;
    sdl.clearLog();
    wakeTaken();
  }
  bool dirtyAndWoken() {
    GuiLock hold;
    const bool d = win->dirty && sdl.count("SDL_PushEvent") >= 1;
    win->dirty = false;
    sdl.clearLog();
    wakeTaken();  // as the UI loop does when it takes the wake-up event
    return d;
  }
  bool untouched() {
    GuiLock hold;
    return !win->dirty && sdl.count("SDL_PushEvent") == 0;
  }
  // Columns k (text) and n (number, 2 decimals) and rows of keys.
  void rows(const std::vector<std::string>& keys) {
    fill(keys);
    clean();
  }
};

TEST_F(GridApi, WrongIdsGiveNeutralResultsAndTouchNothing) {
  rows({"a"});
  const std::int64_t columnId = gridColumn(id, 1);  // a control, but no Grid
  ASSERT_GT(columnId, 0);
  auto s = [](auto v) { return std::to_string(v); };
  struct Member {
    const char* name;
    std::function<std::string(GridId)> call;
    std::string neutral;
  };
  const Member members[] = {
      {"gridAddColumn", [&](GridId i) { return s(gridAddColumn(i, "c", "", 0, 50, {}, -1)); }, "0"},
      {"gridAddLine", [&](GridId i) { return s(gridAddLine(i, {"x"})); }, "-1"},
      {"gridCount", [&](GridId i) { return s(gridCount(i)); }, "0"},
      {"gridColumnCount", [&](GridId i) { return s(gridColumnCount(i)); }, "0"},
      {"gridColumn", [&](GridId i) { return s(gridColumn(i, 1)); }, "0"},
      {"gridColumnIndex", [&](GridId i) { return s(gridColumnIndex(i, "k")); }, "0"},
      {"gridCell", [](GridId i) { return gridCell(i, 1, 1); }, ""},
      {"gridLine", [&](GridId i) { return s(gridLine(i, 1).size()); }, "0"},
      {"gridSelect", [&](GridId i) { return s(gridSelect(i, 1)); }, "-1"},
      {"gridSelectCount", [&](GridId i) { return s(gridSelectCount(i)); }, "0"},
      {"gridSeek", [&](GridId i) { return s(gridSeek(i, 1, "a", false, 1)); }, "-1"},
      {"gridFind",
       [&](GridId i) {
         auto p = gridFind(i, "a", 1, true);
         return s(p.first) + s(p.second);
       },
       "-1-1"},
      {"gridFooterValue", [&](GridId i) { return s(gridFooterValue(i, 1, FooterCount)); }, s(0.0)},
      {"gridToCsv", [](GridId i) { return gridToCsv(i, ',', true); }, ""},
      {"gridFromCsv", [&](GridId i) { return s(gridFromCsv(i, "k\nz\n", ',', true, false)); }, "0"},
      {"gridToJson", [](GridId i) { return gridToJson(i, true); }, ""},
      {"gridFromJson", [&](GridId i) { return s(gridFromJson(i, "[]", false)); }, "0"},
      {"setters",
       [](GridId i) {
         gridInsertLine(i, 1, {"x"});
         gridModifyLine(i, 1, {"x"});
         gridSetCell(i, 1, 1, "x");
         gridSelectPlus(i, 1);
         gridSelectMinus(i, 1);
         gridSelectAll(i);
         gridSort(i, 1, false);
         gridSetFooter(i, 1, FooterSum);
         gridAddFormat(i, 1, FormatEqual, "a", {}, {}, false);
         gridClearFormats(i);
         gridSetBreak(i, 1);
         gridSetEditable(i, false);
         gridSetColumnEdit(i, 1, EditReadOnly);
         gridSetLineEdit(i, 1, EditReadOnly);
         gridSetFillMode(i, FillProgram);
         gridSetButtonCaption(i, 1, "b");
         gridStartEdit(i, 1, 1);
         gridDeleteLine(i, 1);
         gridDeleteAll(i);
         return std::string();
       },
       ""},
  };
  for (GridId bad : {GridId{0}, GridId{-3}, columnId, registryLength() + 5, kMin}) {
    for (const Member& m : members) {
      EXPECT_EQ(m.call(bad), m.neutral) << m.name << " id " << bad;
    }
    EXPECT_TRUE(untouched()) << bad;
  }
  GuiLock hold;
  EXPECT_EQ(firstCells(*grid), std::vector<std::string>{"a"});
  EXPECT_TRUE(grid->editable);
  EXPECT_EQ(grid->columnCount(), 2);
}

TEST_F(GridApi, ChangersMarkEvenOutOfRangeReadersNever) {
  rows({"a", "b"});
  gridSetCell(id, 9, 9, "x");
  EXPECT_TRUE(dirtyAndWoken());
  gridDeleteLine(id, 0);
  EXPECT_TRUE(dirtyAndWoken());
  gridFind(id, "zzz", 1, false);  // found or not
  EXPECT_TRUE(dirtyAndWoken());
  gridFromJson(id, "{}", false);  // refused text still marks
  EXPECT_TRUE(dirtyAndWoken());
  gridCell(id, 1, 1);
  gridLine(id, 1);
  gridCount(id);
  gridSeek(id, 1, "a", true, 1);
  gridFooterValue(id, 2, FooterSum);
  gridToCsv(id, ',', true);
  gridToJson(id, false);
  EXPECT_TRUE(untouched());
}

TEST_F(GridApi, LinesInsertModifyDelete) {
  rows({"a", "b", "c"});
  EXPECT_EQ(gridAddLine(id, {"d", "1", "extra"}), 4);
  EXPECT_EQ(gridLine(id, 4), (std::vector<std::string>{"d", "1", "extra"}));
  gridInsertLine(id, 0, {"first"});
  gridInsertLine(id, kMin, {"first2"});
  gridInsertLine(id, 99, {"last"});
  {
    GuiLock hold;
    EXPECT_EQ(firstCells(*grid), (std::vector<std::string>{"first2", "first", "a", "b", "c", "d", "last"}));
  }
  gridModifyLine(id, 3, {"A", "2", "ignored"});
  gridModifyLine(id, 4, {"B"});
  EXPECT_EQ(gridLine(id, 3), (std::vector<std::string>{"A", "2"}));
  EXPECT_EQ(gridLine(id, 4), (std::vector<std::string>{"B", ""}));
  gridSetCell(id, 4, 2, "7");
  gridSetCell(id, 4, 3, "no column");
  EXPECT_EQ(gridCell(id, 4, 2), "7");
  EXPECT_EQ(gridCell(id, 4, 3), "");
  EXPECT_EQ(gridCell(id, 4, "NUMBER"), "7");  // by caption
  gridSetCell(id, 4, "k", "b2");
  EXPECT_EQ(gridCell(id, 4, 1), "b2");
  {
    GuiLock hold;
    EXPECT_FALSE(grid->rows[3].modified);  // script changes are no edits
  }
  // The current row: insert before moves it with its record, delete
  // before keeps its number.
  gridSelectPlus(id, 3);
  gridInsertLine(id, 1, {"z"});
  EXPECT_EQ(gridCell(id, gridSelect(id, 1), 1), "A");
  {
    GuiLock hold;
    EXPECT_EQ(grid->currentRow, 3);
  }
  gridDeleteLine(id, 1);
  {
    GuiLock hold;
    EXPECT_EQ(grid->currentRow, 3);
    EXPECT_EQ(grid->rows[3].cells[0], "b2");
  }
  gridDeleteAll(id);
  EXPECT_EQ(gridCount(id), 0);
  GuiLock hold;
  EXPECT_EQ(grid->currentRow, -1);
  EXPECT_EQ(takeEvents().size(), 0u);
}

TEST_F(GridApi, DeleteLineClosesAnEditAndAChoice) {
  rows({"a", "b"});
  {
    GuiLock hold;
    grid->choiceOpen = true;
    grid->editRow = 1;
    grid->editing = true;
  }
  gridDeleteLine(id, 5);  // out of range: nothing closes
  {
    GuiLock hold;
    EXPECT_TRUE(grid->editing && grid->choiceOpen);
  }
  gridDeleteLine(id, 1);
  GuiLock hold;
  EXPECT_FALSE(grid->editing);
  EXPECT_FALSE(grid->choiceOpen);
}

TEST_F(GridApi, Selection) {
  rows({"a", "b", "c", "d", "e", "f", "g"});
  gridSelectPlus(id, 3);
  gridSelectPlus(id, 7);
  EXPECT_EQ(gridSelect(id, 2), 7);
  EXPECT_EQ(gridSelect(id, 3), -1);
  EXPECT_EQ(gridSelect(id, 0), -1);
  EXPECT_EQ(gridSelectCount(id), 2);
  gridSelectMinus(id, 7);
  EXPECT_EQ(gridSelectCount(id), 1);
  gridSelectAll(id);
  EXPECT_EQ(gridSelectCount(id), 7);
  {
    GuiLock hold;
    EXPECT_EQ(grid->currentRow, 6);  // selectMinus leaves the current row
    grid->multiSelect = false;
  }
  gridSelectPlus(id, 2);  // single-select: the selection moves
  EXPECT_EQ(gridSelectCount(id), 1);
  {
    GuiLock hold;
    for (GridRow& r : grid->rows) r.selected = false;
  }
  gridSelectAll(id);
  EXPECT_EQ(gridSelectCount(id), 0);
}

// A program selects or finds a row right after building its window, before
// any layout: the grid's rect is still empty. The row must be brought into
// view against the body the first layout gives (five rows here), not
// against an empty one, which counts one visible row and scrolls any row
// but the first.
TEST_F(GridApi, RowsShownBeforeTheFirstLayoutUseTheRealBody) {
  struct Case {
    const char* what;
    std::function<void(GridId)> request;
    std::int64_t scrollRow;  // after the first frame
    double scrollX;
  };
  const Case cases[] = {
      {"second row", [](GridId g) { gridSelectPlus(g, 2); }, 0, 0},
      {"first row", [](GridId g) { gridSelectPlus(g, 1); }, 0, 0},
      {"row 12 at the bottom", [](GridId g) { gridSelectPlus(g, 12); }, 7, 0},
      {"the later request holds",
       [](GridId g) {
         gridSelectPlus(g, 12);
         gridSelectPlus(g, 2);
       },
       0, 0},
      {"the record, not its old number",  // r12 sorts to index 8
       [](GridId g) {
         gridSelectPlus(g, 12);
         gridSort(g, 1, false);
       },
       4, 0},
      // The second column is in view at once: no horizontal scroll either.
      {"a find", [](GridId g) { gridFind(g, "v2", 1, true); }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    grid = addChild(win, newGrid(true, true, FillManual));
    id = grid->id;
    std::vector<std::string> keys;
    for (int i = 1; i <= 20; ++i) keys.push_back((i < 10 ? "r0" : "r") + std::to_string(i));
    fill(keys);
    gridSetCell(id, 2, 2, "v2");
    {
      GuiLock hold;
      // Header 34 and five rows of 30 inside the 2-pixel frame.
      grid->requestedWidth = 300, grid->requestedHeight = 4 + 34 + 5 * 30;
    }
    c.request(id);
    GuiLock hold;
    EXPECT_EQ(grid->scrollRow, 0) << "scrolled before any layout";
    layoutControl(*win->root, {0, 0, 600, 400}, *win->drawing, win->theme);
    drawTree(*win->root, *win->drawing, win->theme);
    EXPECT_EQ(grid->scrollRow, c.scrollRow);
    EXPECT_EQ(grid->scrollX, c.scrollX);
    // Once laid out, a request applies at once.
    gridSelectPlus(id, 20);
    EXPECT_EQ(grid->scrollRow, 15);
    grid->visible = false;  // out of the way of the next cases
  }
}

TEST_F(GridApi, SeekAndFind) {
  rows({"xABy", "ab", "AB"});
  EXPECT_EQ(gridSeek(id, 1, "ab", false, 0), 1);
  EXPECT_EQ(gridSeek(id, 1, "ab", true, 1), 2);
  EXPECT_EQ(gridSeek(id, "k", "ab", true, 3), 3);
  EXPECT_EQ(gridSeek(id, "nothing", "ab", true, 1), -1);
  EXPECT_EQ(gridSeek(id, 1, "q", false, 1), -1);

  const std::int64_t dateCol = gridAddColumn(id, "d", "Date", ColumnDate, 90, {}, -1);
  ASSERT_GT(dateCol, 0);
  gridSetCell(id, 3, 3, "20240131");
  {
    GuiLock hold;
    grid->displayOrder = {2, 0, 1};  // the date column shown first
  }
  // "01-31" is only in the shown form; the column is its creation place.
  EXPECT_EQ(gridFind(id, "01-31", 1, true), (std::pair<std::int64_t, std::int64_t>{3, 3}));
  {
    GuiLock hold;
    EXPECT_EQ(grid->currentRow, 2);
    EXPECT_EQ(grid->currentCol, 2);
    EXPECT_TRUE(grid->rows[2].selected);
  }
  // An empty text matches the first shown cell of the first row scanned.
  EXPECT_EQ(gridFind(id, "", 2, false), (std::pair<std::int64_t, std::int64_t>{2, 3}));
  {
    GuiLock hold;
    grid->columns[2]->visible = false;
  }
  EXPECT_EQ(gridFind(id, "2024", 1, false), (std::pair<std::int64_t, std::int64_t>{-1, -1}));
}

TEST_F(GridApi, FootersFormatsAndBreak) {
  rows({"b", "a", "b"});
  gridSetCell(id, 1, 2, "10");
  gridSetCell(id, 2, 2, "2,5");
  gridSetFooter(id, "n", FooterSum);
  EXPECT_EQ(gridFooterValue(id, 2, 0), 12.5);
  EXPECT_EQ(gridFooterValue(id, "Number", FooterCount), 2);
  EXPECT_EQ(gridFooterValue(id, 9, FooterSum), 0.0);
  gridAddFormat(id, "missing", FormatEqual, "", {}, {}, false);
  gridAddFormat(id, 2, FormatGreater, "5", {}, {}, true);
  {
    GuiLock hold;
    ASSERT_EQ(grid->formats.size(), 2u);
    EXPECT_EQ(grid->formats[0].column, -1);
    EXPECT_EQ(grid->formats[1].column, 1);
    EXPECT_TRUE(grid->formats[1].wholeRow);
  }
  gridClearFormats(id);
  gridSort(id, 2, false);  // 10, 2.5, ""
  gridSetBreak(id, "k");
  {
    GuiLock hold;
    EXPECT_EQ(grid->breakColumn, 0);
    std::vector<std::string> got;
    for (const GridRow& r : grid->rows) got.push_back(r.cells[0] + r.cells[1]);
    EXPECT_EQ(got, (std::vector<std::string>{"a2,5", "b10", "b"}));
  }
  gridSetBreak(id, "");
  {
    GuiLock hold;
    EXPECT_EQ(grid->breakColumn, -1);
  }
  gridSetBreak(id, 1);
  gridSetBreak(id, 3);  // beyond the last column: removed, no re-sort
  GuiLock hold;
  EXPECT_EQ(grid->breakColumn, -1);
}

TEST_F(GridApi, EditSettings) {
  rows({"a"});
  gridSetColumnEdit(id, "n", EditReadOnly);
  gridSetLineEdit(id, 1, EditEditable);
  gridSetButtonCaption(id, 1, "Go");
  gridSetFillMode(id, 7);  // stored as given
  {
    GuiLock hold;
    EXPECT_EQ(grid->columns[1]->editMode, EditReadOnly);
    EXPECT_EQ(grid->rows[0].editMode, EditEditable);
    EXPECT_EQ(grid->columns[0]->buttonCaption, "Go");
    EXPECT_EQ(grid->fillMode, 7);
    grid->editing = true;
    grid->choiceOpen = true;
    grid->editRow = 0;
  }
  gridSetEditable(id, false);
  GuiLock hold;
  EXPECT_FALSE(grid->editable);
  EXPECT_FALSE(grid->editing);
  EXPECT_FALSE(grid->choiceOpen);
}

TEST_F(GridApi, ColumnsByNumberAndName) {
  rows({"a"});
  EXPECT_EQ(gridColumnCount(id), 2);
  const std::int64_t c = gridAddColumn(id, "Price", "", ColumnNumber, 60, {}, 1000);
  EXPECT_EQ(gridColumn(id, 3), c);
  EXPECT_EQ(gridColumn(id, "price"), c);
  EXPECT_EQ(gridColumn(id, 4), 0);
  EXPECT_EQ(gridColumnIndex(id, "PRICE"), 3);
  EXPECT_EQ(gridColumnIndex(id, "key"), 1);  // by caption
  EXPECT_EQ(gridLine(id, 1).size(), 3u);
  GuiLock hold;
  EXPECT_EQ(grid->columns[2]->decimals, kMaxDecimals);
}

}  // namespace
}  // namespace kbgui
