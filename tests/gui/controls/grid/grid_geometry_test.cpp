// Grid geometry: visual rows with break headers, column positions and
// edges, hit tests, the preferred size and the scroll rules.
#include <gtest/gtest.h>

#include "tests/gui/controls/grid/grid_view_fixture.h"

namespace kbgui::testctl {
namespace {

class GridGeometry : public GridFixture {};

std::vector<std::string> describe(const Grid& g) {
  std::vector<std::string> out;
  for (const VisualRow& v : g.visual) {
    out.push_back(v.isBreak ? "H" + std::to_string(v.first) + ".." + std::to_string(v.last)
                            : "r" + std::to_string(v.first));
  }
  return out;
}

TEST_F(GridGeometry, VisualRowsGroupRunsOfEqualBreakTexts) {
  makeGrid();
  col("a", GridColumnKind::ColumnText);
  col("b", GridColumnKind::ColumnText);
  for (const char* k : {"A", "A", "B", "A"}) line({"x", k});
  GuiLock hold;
  buildVisual(*g);
  EXPECT_EQ(describe(*g), (std::vector<std::string>{"r0", "r1", "r2", "r3"}));
  g->breakColumn = 1;
  buildVisual(*g);
  EXPECT_EQ(describe(*g), (std::vector<std::string>{"H0..1", "r0", "r1", "H2..2", "r2", "H3..3", "r3"}));
  // The comparison is exact: case and blanks make another group.
  cellSlot(g->rows[1], 1) = "a";
  cellSlot(g->rows[3], 1) = "A ";
  buildVisual(*g);
  EXPECT_EQ(describe(*g), (std::vector<std::string>{"H0..0", "r0", "H1..1", "r1", "H2..2", "r2", "H3..3", "r3"}));
  EXPECT_EQ(visualIndexOf(*g, 2), 5);
  EXPECT_EQ(visualIndexOf(*g, 4), -1);
  g->breakColumn = 5;  // past the columns: no groups
  buildVisual(*g);
  EXPECT_EQ(g->visual.size(), 4u);
  g->rows.clear();
  g->breakColumn = 0;
  buildVisual(*g);
  EXPECT_TRUE(g->visual.empty());
}

TEST_F(GridGeometry, ColumnsEdgesAndHitInfo) {
  makeGrid();
  col("a", GridColumnKind::ColumnText, 100);  // x 2..102
  col("b", GridColumnKind::ColumnText, 10);   // 24 wide: 102..126
  col("c", GridColumnKind::ColumnText, 50);   // 126..176
  for (int i = 0; i < 5; ++i) line({"r" + std::to_string(i)});
  GuiLock hold;
  EXPECT_EQ(colWidth(*g, 1), 24);
  EXPECT_EQ(colLeft(*g, 2), 126);
  EXPECT_EQ(columnAtX(*g, 101.9), 0);
  EXPECT_EQ(columnAtX(*g, 102), 1);
  EXPECT_EQ(columnAtX(*g, 176), -1);
  EXPECT_EQ(columnEdgeAtX(*g, 106), 0);     // exactly 4 px right of column 0's edge
  EXPECT_EQ(columnEdgeAtX(*g, 106.5), -1);  // 4.5 px from 102, 19.5 from 126
  EXPECT_EQ(columnEdgeAtX(*g, 97.5), -1);
  // Hidden columns leave the order; a hidden column's left is the end.
  g->columns[1]->visible = false;
  EXPECT_EQ(colLeft(*g, 2), 102);
  EXPECT_EQ(colLeft(*g, 1), 152);
  g->columns[1]->visible = true;
  g->breakColumn = 2;  // all rows share "" in column 2: one group
  struct Case {
    double x, y;
    HitInfo hit;
  };
  const Case cases[] = {
      {110, 20, {0, 2}},       // header of the second column
      {50, rowY(0), {0, 1}},   // the break header row
      {50, rowY(4), {4, 1}},   // visual 4 = row 3
      {300, rowY(1), {1, 0}},  // right of the last column
      {50, rowY(7), {0, 1}},   // past the last visual row
      {50, 299, {0, 1}},       // below the body
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(g->hitInfo(c.x, c.y), c.hit);
  }
  EXPECT_EQ(g->mouseCursor(104, 20), 7);
  EXPECT_EQ(g->mouseCursor(104, rowY(1)), 0);  // edges count in the header only
  auto orphan = newGrid(false, true, FillMode::FillProgram);
  EXPECT_EQ(orphan->hitInfo(10, 10), (HitInfo{0, 0}));
  EXPECT_EQ(orphan->mouseCursor(10, 10), 0);
}

TEST_F(GridGeometry, VisibleRowsAndPreferredSize) {
  makeGrid(false, true, FillMode::FillProgram, {0, 0, 400, 48});
  col("a", GridColumnKind::ColumnText, 100);
  col("b", GridColumnKind::ColumnText, 10);
  GuiLock hold;
  const GridFrame f = gridFrame(*g, win->theme);
  EXPECT_EQ(f.body.h, 10);
  EXPECT_EQ(f.visibleRows, 1);
  EXPECT_EQ(g->preferredSize(drawing(), win->theme), (Size{300, 278}));
  g->columns[0]->requestedWidth = 400;
  g->columns[1]->requestedWidth = 200;
  g->columns[1]->footer = FooterKind::FooterSum;
  EXPECT_EQ(g->preferredSize(drawing(), win->theme), (Size{604, 278 + 32}));
  g->rect = {0, 0, 400, 300};
  EXPECT_EQ(gridFrame(*g, win->theme).visibleRows, (296 - 34 - 32) / 30);
}

TEST_F(GridGeometry, EnsureRowVisibleShowsTheGroupHeader) {
  // 10 visible rows: body 300 high.
  makeGrid(false, true, FillMode::FillProgram, {0, 0, 400, 4 + 34 + 300});
  col("a", GridColumnKind::ColumnText);
  col("k", GridColumnKind::ColumnText);
  // 60 rows in two runs of column 1: rows 0..38 and rows 39..59.
  for (int i = 0; i < 60; ++i) line({"r", i < 39 ? "x" : "y"});
  GuiLock hold;
  ASSERT_EQ(gridFrame(*g, win->theme).visibleRows, 10);
  struct Case {
    bool withBreak;
    std::int64_t scrollBefore, row, scrollAfter;
  };
  // Without a break, visual index = row. With it, header at 0 and at 40
  // (before row 39): row r sits at r + 1 up to 38, at r + 2 from 39.
  const Case cases[] = {
      {false, 46, 45, 45},  // above the view: to the top
      {false, 0, 50, 41},   // below: to the bottom
      {false, 0, 3, 0},     // in view: nothing
      {true, 46, 39, 40},   // visual 41: header 40 shows above it
      {true, 0, 48, 41},    // visual 50 at the bottom; entry 40 is a header
                            // but showing it would push the row out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.row));
    g->breakColumn = c.withBreak ? 1 : -1;
    g->scrollRow = c.scrollBefore;
    ensureRowVisible(*g, win->theme, c.row);
    EXPECT_EQ(g->scrollRow, c.scrollAfter);
  }
}

TEST_F(GridGeometry, EnsureColVisibleAlignsOnTheNearerEdge) {
  makeGrid(false, true, FillMode::FillProgram, {0, 0, 214, 300});  // view 200
  for (double w : {150.0, 100.0, 300.0}) col("c", GridColumnKind::ColumnText, w);
  GuiLock hold;
  ensureColVisible(*g, 1);  // 150..250: right edge at 250
  EXPECT_EQ(g->scrollX, 50);
  ensureColVisible(*g, 0);
  EXPECT_EQ(g->scrollX, 0);
  ensureColVisible(*g, 2);  // 250..550, wider than the view: right edge
  EXPECT_EQ(g->scrollX, 350);
  ensureColVisible(*g, 7);  // out of range: nothing
  EXPECT_EQ(g->scrollX, 350);
}

}  // namespace
}  // namespace kbgui::testctl
