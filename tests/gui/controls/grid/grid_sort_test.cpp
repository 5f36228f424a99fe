// The Grid's sort: numbers against words, stability, the break column
// first and always ascending, the current record and its selection
// following, and comparisons that are no order at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "gui/controls/grid/grid_csv.h"
#include "gui/controls/grid/grid_json.h"
#include "gui/controls/grid/grid_model.h"
#include "tests/gui/controls/grid/grid_fixture.h"

namespace kbgui {
namespace {

using testgrid::firstCells;
using testgrid::GridFixture;

// Rows named by their first cell, sorted by the number column n.
class GridSort : public GridFixture {
 protected:
  void numbers(const std::vector<std::pair<std::string, std::string>>& rows) {
    GuiLock hold;
    fill({});
    for (const auto& [name, n] : rows) addLine(*grid, {name, n});
  }
};

TEST_F(GridSort, NumbersThenWordsStableBothWays) {
  numbers({{"a", "10"}, {"b", "9"}, {"c", "x"}, {"d", "9"}});
  GuiLock hold;
  sortBy(*grid, 1, true);
  EXPECT_EQ(firstCells(*grid), (std::vector<std::string>{"b", "d", "a", "c"}));
  sortBy(*grid, 1, false);
  EXPECT_EQ(firstCells(*grid), (std::vector<std::string>{"c", "a", "b", "d"}));
  EXPECT_EQ(grid->sortColumn, 1);
  EXPECT_FALSE(grid->sortAscending);
}

// Rows the program puts in place of the sorted ones take the header's arrow
// with them, however they come; rows appended to sorted ones leave it.
TEST_F(GridSort, ReplacedRowsClearTheSortMark) {
  const std::vector<std::pair<const char*, std::function<void(Grid&)>>> refills = {
      {"vider", [](Grid& g) { clearRows(g); }},
      {"csv", [](Grid& g) { fromCsv(g, "n,v\nq,3\nr,1\n", ',', true, false); }},
      {"json", [](Grid& g) { fromJson(g, R"([{"n":"q","v":"3"},{"n":"r","v":"1"}])", false); }},
  };
  for (const auto& [how, refill] : refills) {
    numbers({{"a", "10"}, {"b", "9"}});
    GuiLock hold;
    sortBy(*grid, 1, false);
    refill(*grid);
    addLine(*grid, {"z", "0"});
    EXPECT_EQ(grid->sortColumn, -1) << how;
    EXPECT_TRUE(grid->sortAscending) << how;
  }
  numbers({{"a", "10"}, {"b", "9"}});
  GuiLock hold;
  sortBy(*grid, 1, false);
  fromCsv(*grid, "n,v\nq,3\n", ',', true, true);
  EXPECT_EQ(grid->sortColumn, 1);
}

TEST_F(GridSort, TextColumnsCompareTextsEvenWhenTheyAreNumbers) {
  numbers({{"10", ""}, {"9", ""}, {"B", ""}, {"a", ""}});
  GuiLock hold;
  sortBy(*grid, 0, true);
  EXPECT_EQ(firstCells(*grid), (std::vector<std::string>{"10", "9", "a", "B"}));
  GridColumn& n = *grid->columns[1];
  EXPECT_LT(compareCells(n, "9", "10"), 0);
  EXPECT_GT(compareCells(*grid->columns[0], "9", "10"), 0);
  n.kind = ColumnCheck;
  EXPECT_LT(compareCells(n, "0", "1"), 0);
}

// Texts folded once per sort order rows exactly as compareCells does, ties
// in their first order: mixed case, bytes above 127, prefixes.
TEST_F(GridSort, FoldedTextsOrderAsTheCellComparisonStably) {
  std::mt19937 rng(3);
  const std::string alphabet[] = {"a", "A", "b", "B", "\xc3\xa9", "\xc3\x89", "z", "0", " "};
  std::vector<std::pair<std::string, std::string>> rows;
  for (int i = 0; i < 300; ++i) {
    std::string t;
    for (int n = int(rng() % 4); n >= 0; --n) t += alphabet[rng() % 9];
    rows.push_back({std::to_string(i), t});
  }
  {
    GuiLock hold;
    fill({});
    for (const auto& [name, text] : rows) addLine(*grid, {name, text});
    grid->columns[1]->kind = grid->columns[0]->kind;  // a text column
  }
  for (bool ascending : {true, false}) {
    auto want = rows;
    std::stable_sort(want.begin(), want.end(), [&](const auto& x, const auto& y) {
      const int d = compareCells(*grid->columns[1], x.second, y.second);
      return ascending ? d < 0 : d > 0;
    });
    GuiLock hold;
    // Back to the first order, then sorted.
    sortBy(*grid, 0, true);
    std::sort(grid->rows.begin(), grid->rows.end(),
              [](const GridRow& x, const GridRow& y) { return std::stoi(cellText(x, 0)) < std::stoi(cellText(y, 0)); });
    sortBy(*grid, 1, ascending);
    std::vector<std::string> wantNames;
    for (const auto& r : want) wantNames.push_back(r.first);
    EXPECT_EQ(firstCells(*grid), wantNames) << ascending;
  }
}

TEST_F(GridSort, BreakColumnGroupsAscendingAndTheColumnSortsInside) {
  numbers({{"x", "1"}, {"y", "2"}, {"x", "3"}, {"y", "4"}, {"x", "5"}});
  GuiLock hold;
  grid->breakColumn = 0;
  sortBy(*grid, 1, false);
  std::vector<std::string> got;
  for (const GridRow& r : grid->rows) got.push_back(cellText(r, 0) + cellText(r, 1));
  EXPECT_EQ(got, (std::vector<std::string>{"x5", "x3", "x1", "y4", "y2"}));
  // A negative column sorts by the break alone and keeps the settings.
  grid->breakColumn = 1;
  sortBy(*grid, -1, true);
  EXPECT_EQ(grid->sortColumn, 1);
  EXPECT_FALSE(grid->sortAscending);
  EXPECT_EQ(cellText(grid->rows[0], 1), "1");
}

TEST_F(GridSort, SetBreakSortsAndAnyOtherColumnOnlyRemovesIt) {
  numbers({{"b", "2"}, {"a", "1"}, {"b", "0"}});
  GuiLock hold;
  setBreak(*grid, 0);
  EXPECT_EQ(firstCells(*grid), (std::vector<std::string>{"a", "b", "b"}));
  EXPECT_EQ(grid->breakColumn, 0);
  reorderRows(*grid, {2, 1, 0});
  setBreak(*grid, 5);
  EXPECT_EQ(grid->breakColumn, -1);
  EXPECT_EQ(firstCells(*grid), (std::vector<std::string>{"b", "b", "a"}));  // order kept
}

TEST_F(GridSort, CurrentRecordAndFlagsTravelWithTheirRows) {
  numbers({{"a", "3"}, {"b", "1"}, {"c", "2"}});
  GuiLock hold;
  grid->currentRow = 0;
  grid->rows[0].selected = true;
  grid->rows[0].modified = true;
  grid->rows[0].editMode = EditReadOnly;
  sortBy(*grid, 1, true);
  ASSERT_EQ(grid->currentRow, 2);
  const GridRow& r = grid->rows[2];
  EXPECT_EQ(cellText(r, 0), "a");
  EXPECT_TRUE(r.selected && r.modified);
  EXPECT_EQ(r.editMode, EditReadOnly);
  grid->currentRow = 9;  // outside the rows: none after the sort
  sortBy(*grid, 1, false);
  EXPECT_EQ(grid->currentRow, -1);
}

// Mixed numbers, words and nan make the comparison cyclic ("10" < "5x" <
// "9" < "10"); the sort must still give every row exactly once (run the
// suite under ASan to see that nothing is read out of range).
TEST_F(GridSort, CyclicComparisonsStillGiveAPermutation) {
  const char* pool[] = {"10", "5x", "9", "nan", "NaN", "-inf", "abc", "", "1_0", "9,5", " 7 "};
  std::mt19937 rng(7);
  std::vector<std::pair<std::string, std::string>> rows;
  for (int i = 0; i < 3000; ++i) {
    rows.push_back({std::to_string(i), pool[rng() % (sizeof pool / sizeof *pool)]});
  }
  numbers(rows);
  GuiLock hold;
  for (bool asc : {true, false}) {
    grid->breakColumn = asc ? -1 : 1;
    sortBy(*grid, 1, asc);
    std::vector<std::string> names = firstCells(*grid);
    std::sort(names.begin(), names.end());
    std::vector<std::string> want;
    for (int i = 0; i < 3000; ++i) want.push_back(std::to_string(i));
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want);
  }
}

}  // namespace
}  // namespace kbgui
