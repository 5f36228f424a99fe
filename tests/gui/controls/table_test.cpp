// Table: the cell order and the merge sort (also under comparisons that are
// no order), sorting by header clicks, row selection by mouse and keys,
// column resizing and scrolling.
#include <gtest/gtest.h>

#include <random>

#include "gui/controls/table.h"
#include "gui/core/cell_order.h"
#include "tests/gui/controls/controls_fixture.h"
#include "tests/gui/controls/lists_fixture.h"

namespace kbgui::testctl {
namespace {

// Tests number reading, cell comparison and index sorting as free functions, then a Table driven
// by header clicks, row presses, keys and wheel. The flags run parallel to the rows, and current
// is an index into them, so a sort has to move all three together. Rows count from 0 inside the
// Table but from 1 in valueText and in Selection events. The comparison can form cycles, which is
// why the sort is also tried with answers that are no order.
class TableTest : public ControlsFixture {};

TEST(TableKeys, StrictFloat) {
  struct Case {
    const char* text;
    bool number;
    double value;
  };
  // An underscore is accepted only between digits: 1_0.2_5 reads as 10.25, but _1 and 1__0 are
  // refused. A point may lack digits on one side, not on both.
  const Case cases[] = {
      {"10", true, 10},          {"-2.5", true, -2.5},   {"+1e3", true, 1000}, {"1_000", true, 1000},
      {"5.", true, 5},           {".5", true, 0.5},      {"1e-2", true, 0.01}, {"1_0.2_5", true, 10.25},
      {"_1", false, 0},          {"1__0", false, 0},     {"1e", false, 0},     {" 1", false, 0},
      {"1 ", false, 0},          {"1,5", false, 0},      {"", false, 0},       {"-", false, 0},
      {".", false, 0},           {"0x10", false, 0},     {"1a", false, 0},     {"INF", true, INFINITY},
      {"-inf", true, -INFINITY}, {"infinity", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double v = 0;
    EXPECT_EQ(readStrictFloat(c.text, v), c.number);
    if (c.number) {
      EXPECT_EQ(v, c.value);
    }
  }
  double v = 0;
  // Kept out of the cases because NaN never equals an expected value.
  EXPECT_TRUE(readStrictFloat("NaN", v));
  EXPECT_TRUE(std::isnan(v));
}

TEST(TableKeys, CellOrder) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  // Two numbers compare by value, so 9 comes before 10. If either is no number, both compare as
  // text without regard to case: 10 before 1a, and 1a before 9, which closes the cycle.
  const Case cases[] = {
      {"9", "10", -1},    {"10", "1a", -1}, {"1a", "9", -1},  // no order: a cycle
      {"abc", "Abd", -1}, {"B", "a", 1},    {"ab", "abc", -1}, {"", "0", -1},
      {"nan", "5", 0},    {"A", "a", 0},    {"-1", "1", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(compareCellTexts(c.a, c.b), c.order);
    // Swapping the cells must flip the sign, and equal cells stay 0.
    EXPECT_EQ(compareCellTexts(c.b, c.a), -c.order);
  }
}

TEST(TableKeys, MergeSortStaysBoundedUnderAnyComparison) {
  // Random answers, a cycle, always "less": each must give a permutation.
  std::mt19937 rng(7);
  // The fixed seed above makes the random answers the same on each run.
  for (std::size_t n : {0u, 1u, 2u, 3u, 17u, 1000u}) {
    for (int mode = 0; mode < 3; ++mode) {
      std::size_t calls = 0;
      auto order = mergeSortIndexes(n, [&](std::size_t a, std::size_t b) {
        ++calls;
        // An index outside the range would make a real caller read past its rows.
        EXPECT_LT(a, n);
        EXPECT_LT(b, n);
        // The cast comes before the subtraction because rng returns an unsigned number, where 0 -
        // 1 would wrap.
        if (mode == 0) return int(rng() % 3) - 1;
        // By remainder modulo 3, 0 goes before 1, 1 before 2 and 2 before 0.
        if (mode == 1) return (a + 1) % 3 == b % 3 ? -1 : 1;
        return -1;
      });
      std::vector<bool> seen(n, false);
      for (std::size_t i : order) {
        ASSERT_LT(i, n);
        EXPECT_FALSE(seen[i]);
        seen[i] = true;
      }
      // A merge sort of 1000 items needs at most about 10 comparisons an item, so 12 leaves some
      // room. For n = 0 the limit is 0: no call at all.
      EXPECT_LE(calls, n * 12);
    }
  }
}

// Rows may be shorter than the column asked for; the marker tells a missing cell from an empty
// one.
std::vector<std::string> column(const Table& t, std::size_t j) {
  std::vector<std::string> v;
  for (const auto& r : t.rows) v.push_back(j < r.size() ? r[j] : "<none>");
  return v;
}

TEST_F(TableTest, SortByKeepsFlagsCurrentAndEqualKeysInPlace) {
  auto t = newTable(true);
  // The second cell repeats the key, so column 1 shows which row went where after a sort on column
  // 0.
  for (const char* k : {"10", "9", "abc", "Abd", "", "100", "x"}) t->addLine({k, k});
  t->rows[6] = {"9", "second 9"};  // an equal key after the first 9
  t->selectRow(0, false);          // "10"
  t->selectRow(3, true);           // "Abd", current
  t->sortBy(0, true);
  EXPECT_EQ(column(*t, 1), (std::vector<std::string>{"", "9", "second 9", "10", "100", "abc", "Abd"}));
  EXPECT_EQ(t->current, 6);
  // The selected rows took their flags along: "10" went from 0 to 3 and "Abd" from 3 to 6.
  EXPECT_EQ(t->flags, (std::vector<bool>{false, false, false, true, false, false, true}));
  t->sortBy(0, false);
  // Equal keys keep their order when descending too, so this is not the ascending list read
  // backwards.
  EXPECT_EQ(column(*t, 1), (std::vector<std::string>{"Abd", "abc", "100", "10", "9", "second 9", ""}));
  EXPECT_EQ(t->current, 0);
  EXPECT_EQ(t->sortColumn, 0);
  EXPECT_FALSE(t->sortAscending);
  // A column no row reaches, or a negative one, keeps the order.
  const auto before = t->rows;
  t->sortBy(7, true);
  EXPECT_EQ(t->rows, before);
  t->sortBy(-1, true);
  EXPECT_EQ(t->rows, before);
  EXPECT_EQ(t->sortColumn, -1);
}

TEST_F(TableTest, HeaderClicksSortAndEdgesResize) {
  // Table at (0, 0): header strip y 2..34, column 0 from x 2 to 102.
  auto t = put(newTable(false), {0, 0, 300, 300});
  GuiLock hold;
  t->addColumn("A", 100, TextAlign::Left);
  t->addColumn("B", 100, TextAlign::Right);
  for (const char* k : {"b", "A", "c"}) t->addLine({k});
  t->onMouse(press(50, 10, 0, MouseButton::Right));
  EXPECT_EQ(t->sortColumn, -1);
  t->onMouse(press(50, 10));
  EXPECT_EQ(column(*t, 0), (std::vector<std::string>{"A", "b", "c"}));
  t->onMouse(press(50, 10));
  EXPECT_EQ(column(*t, 0), (std::vector<std::string>{"c", "b", "A"}));
  EXPECT_FALSE(t->sortAscending);
  EXPECT_TRUE(takeEmitted().empty());

  // The edge of column 0 is at x = 102, and 104 is close enough to grab it, but only within the
  // header strip.
  EXPECT_EQ(t->mouseCursor(104, 10), 7);
  EXPECT_EQ(t->mouseCursor(104, 50), 0);
  t->onMouse(press(101, 10, 0, MouseButton::Middle));  // any button on an edge
  EXPECT_EQ(t->resizeColumn, 0);
  // The width follows the distance from the press at 101: 100 + (0 - 101) = -1, raised to the
  // minimum of 24. The later move to 141 gives 100 + 40 = 140, so the clamped width does not add
  // up into the drag.
  t->onMouse(moveTo(0, 10));
  EXPECT_EQ(t->columns[0].width, 24);
  // While a drag lasts, the resize cursor holds even far from the header.
  EXPECT_EQ(t->mouseCursor(200, 200), 7);
  t->onMouse(moveTo(141, 10));
  EXPECT_EQ(t->columns[0].width, 140);
  t->onMouse(releaseAt(141, 10));
  EXPECT_EQ(t->resizeColumn, -1);
  EXPECT_EQ(t->mouseCursor(200, 200), 0);
}

TEST_F(TableTest, RowPressesAndKeys) {
  // Body rows of 30 from y = 2 + 32; 8 visible in 280.
  auto t = put(newTable(true), {0, 0, 300, 280});
  GuiLock hold;
  t->addColumn("A", 100, TextAlign::Left);
  t->addColumn("B", 100, TextAlign::Left);
  t->addColumn("C", 100, TextAlign::Left);
  for (int i = 0; i < 20; ++i) t->addLine({"r" + std::to_string(i), "x"});
  t->rows[1] = {"short"};
  // A point 5 px below the top of row r.
  auto rowY = [](int r) { return 34.0 + 30 * r + 5; };
  t->onMouse(press(10, rowY(1)));
  // Row 1 is reported as 2. The event text joins the cells with tabs, so this one-cell row has
  // none.
  EXPECT_EQ(takeEmitted(), (std::vector<Emitted>{{EventKind::Selection, 2, "short"}}));
  t->onMouse(press(10, rowY(3), kCtrl));
  t->onMouse(press(10, rowY(5), kShift));  // Shift means nothing here
  EXPECT_EQ(t->valueText(), "6");
  EXPECT_EQ(takeEmitted().back(), (Emitted{EventKind::Selection, 6, "r5\tx"}));
  t->onMouse(press(10, rowY(25)));
  EXPECT_TRUE(takeEmitted().empty());

  EXPECT_TRUE(t->onKey(key(SDLK_END)));
  EXPECT_EQ(t->current, 19);
  // The last row becomes the lowest visible one: 19 - 8 + 1 = 12.
  EXPECT_EQ(t->topRow, 19 - t->tableVisibleCount() + 1);
  // With a key, Shift does extend the selection, unlike with the mouse press above.
  EXPECT_TRUE(t->onKey(key(SDLK_UP, kShift)));
  EXPECT_EQ(t->flags[18], true);
  EXPECT_EQ(t->flags[19], true);
  EXPECT_FALSE(t->onKey(key(SDLK_SPACE)));
  EXPECT_FALSE(t->onKey(key(SDLK_RETURN)));
  t->selectRow(99, false);  // a script left current past the rows
  EXPECT_TRUE(t->onKey(key(SDLK_DOWN)));
  EXPECT_EQ(t->current, 19);
  // Horizontal: total 300, width 300: the columns reach 4 px past.
  EXPECT_TRUE(t->onKey(key(SDLK_RIGHT)));
  EXPECT_EQ(t->scrollX, 4);
  EXPECT_TRUE(t->onKey(key(SDLK_LEFT)));
  EXPECT_EQ(t->scrollX, 0);
  EXPECT_TRUE(t->onWheel(0, -10));
  // The last full page starts at 20 - 8 = 12, and a large wheel amount cannot go beyond it.
  EXPECT_EQ(t->topRow, 20 - t->tableVisibleCount());
  EXPECT_TRUE(t->onWheel(-1, 0));
  EXPECT_EQ(t->scrollX, 4);
  EXPECT_EQ(t->tableVisibleCount(), 8);
}

// Fewer rows than the scroll needs: the next frame shows them from the top.
TEST_F(TableTest, FewerRowsKeepNoRowsScrolledPastTheEnd) {
  auto t = put(newTable(false), {0, 0, 300, 160});
  GuiLock hold;
  t->addColumn("a", 100, TextAlign::Left);
  for (int i = 0; i < 30; ++i) t->addLine({std::to_string(i)});
  t->onWheel(0, -20);
  EXPECT_GT(t->topRow, 0);
  // Rows and flags are cut together by hand to stay parallel; topRow is left stale until draw
  // corrects it.
  t->rows.resize(2);
  t->flags.resize(2);
  t->draw(drawing(), win->theme);
  EXPECT_EQ(t->topRow, 0);
}

TEST_F(TableTest, SetValueTextReadsOnlyNumbers) {
  auto t = newTable(false);
  t->addLine({"2"});
  t->addLine({"x"});
  // Blanks around the number are accepted here, though readStrictFloat refuses them.
  t->setValueText(" 2 ");
  EXPECT_EQ(t->valueText(), "2");
  // Not a number, so the current row stays, even though a cell holds this very text.
  t->setValueText("x");
  EXPECT_EQ(t->valueText(), "2");
  // Counting starts at 1, so 0 names no row.
  t->setValueText("0");
  EXPECT_EQ(t->valueText(), "0");
}

}  // namespace
}  // namespace kbgui::testctl
