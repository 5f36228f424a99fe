// How the Grid reads and shows cells: the number reading, the shown value
// by kind, aggregates and their text, format tests and cell colours.
#include <gtest/gtest.h>

#include <cmath>

#include "gui/controls/grid/grid_number.h"
#include "tests/gui/controls/grid/grid_fixture.h"

namespace kbgui {
namespace {

using testgrid::GridFixture;

// Follows a cell from its stored text to what is shown: parseNum decides whether the text is a
// number, formatFixed writes it back, displayValue picks the form for the column kind, and
// aggregate and matches build on the same number reading. The plain tests feed tables of literals
// to functions that need no window. The GridFixture tests take a GuiLock, fill rows, then write
// single cells through cellSlot before they ask for aggregates or colours.
TEST(GridNumber, ParseNumIsStrict) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  // A comma is a decimal point, so "1,000" is 1.0 and not a thousand. An underscore is dropped
  // only between two digits: "1_000" is 1000, while "_1" and "1__0" are refused.
  const Case cases[] = {
      {" 3,5\t", true, 3.5},     {"1e3", true, 1000}, {"1_000", true, 1000},  {"-2.", true, -2},
      {".5", true, 0.5},         {"+7", true, 7},     {"1,000", true, 1.0},   {"INF", true, INFINITY},
      {"-inf", true, -INFINITY}, {"", false, 0},      {"   ", false, 0},      {"abc", false, 0},
      {"1.2.3", false, 0},       {"0x10", false, 0},  {"1e", false, 0},       {"_1", false, 0},
      {"1__0", false, 0},        {"1 2", false, 0},   {"infinity", false, 0}, {"1,2,3", false, 0},
      {"e5", false, 0},
  };
  for (const Case& c : cases) {
    double v = 0;
    EXPECT_EQ(parseNum(c.text, v), c.ok) << c.text;
    // On a refused text nothing is promised about v, so it is compared only after a success.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  double v = 0;
  // NaN is not equal to itself, so it cannot go through the table's EXPECT_EQ.
  EXPECT_TRUE(parseNum("NaN", v));
  EXPECT_TRUE(std::isnan(v));
  EXPECT_TRUE(parseNum("1e999", v));  // beyond the range: infinite, still a number
  EXPECT_EQ(v, INFINITY);
}

TEST(GridNumber, FormatFixedGrowsForHugeValuesAndClampsDecimals) {
  EXPECT_EQ(formatFixed(3.456, 2), "3.46");
  EXPECT_EQ(formatFixed(12, 0), "12");
  // Negative decimals count as 0. 0.5 is exact in binary, hence a true tie, and it goes to the
  // even 0 and not up to 1.
  EXPECT_EQ(formatFixed(0.5, -3), "0");
  const std::string huge = formatFixed(1e300, 32);
  // 1e300 has 301 digits before the point, then come the point and 32 decimals: 334 characters, so
  // a fixed small buffer would cut it.
  EXPECT_EQ(huge.size(), 301u + 1 + 32);
  // Only the leading digits are compared, because the double nearest to 1e300 is not exactly a 1
  // followed by zeros.
  EXPECT_EQ(huge.substr(0, 2), "10");
  EXPECT_EQ(formatFixed(1, 1000), "1." + std::string(32, '0'));
}

TEST(GridNumber, DisplayValueByKind) {
  GridColumn c;
  struct Case {
    std::uint8_t kind;
    std::int64_t decimals;
    const char* text;
    const char* shown;
  };
  // With -1 decimals a number keeps its own writing, so "3,456" stays; with 2 it is read as 3.456
  // and shown as "3.46". A date gets its dashes only from exactly eight digits. An unknown kind
  // such as 9 shows the text unchanged.
  const Case cases[] = {
      {ColumnNumber, 2, "12", "12.00"},
      {ColumnNumber, 2, "3,456", "3.46"},
      {ColumnNumber, 2, "word", "word"},
      {ColumnNumber, -1, "3,456", "3,456"},
      {ColumnDate, -1, "20240131", "2024-01-31"},
      {ColumnDate, -1, "2024-01-31", "2024-01-31"},
      {ColumnDate, -1, "2024013", "2024013"},
      {ColumnDate, -1, "2024013a", "2024013a"},
      {ColumnCheck, -1, "1", ""},
      {ColumnImage, -1, "a.bmp", ""},
      {ColumnText, 2, "12", "12"},
      {ColumnCombo, -1, "x", "x"},
      {9, 2, "12", "12"},
  };
  for (const Case& k : cases) {
    c.kind = k.kind;
    c.decimals = k.decimals;
    EXPECT_EQ(displayValue(c, k.text), k.shown) << k.text;
  }
  c.kind = ColumnButton;
  EXPECT_EQ(displayValue(c, "cell"), "cell");
  c.buttonCaption = "Open";
  EXPECT_EQ(displayValue(c, "cell"), "Open");
  EXPECT_TRUE(isChecked("TRUE"));
  EXPECT_TRUE(isChecked("1"));
  EXPECT_FALSE(isChecked("yes"));
  EXPECT_FALSE(isChecked("2"));
  // The text a program's vrai becomes, in any case; faux is not ticked.
  for (const char* ticked : {"vrai", "VRAI", "Vrai"}) EXPECT_TRUE(isChecked(ticked)) << ticked;
  // "vraie" must stay unticked: the whole word is compared, not its beginning.
  for (const char* clear : {"faux", "0", "", "vraie"}) EXPECT_FALSE(isChecked(clear)) << clear;
}

// A toggled cell keeps the form it was written in, so a program reads
// back vrai or faux where it wrote them; other cells become "1" or "0".
TEST(GridNumber, CheckToggleKeepsTheStoredForm) {
  // Letter case is not kept: "VRAI" turns into the lower-case "faux".
  const std::pair<const char*, const char*> cases[] = {
      {"vrai", "faux"}, {"faux", "vrai"}, {"VRAI", "faux"}, {"Faux", "vrai"}, {"1", "0"},
      {"0", "1"},       {"", "1"},        {"true", "1"},    {"x", "1"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(toggledCheck(in), out) << in;
}

TEST_F(GridFixture, AggregatesSkipCellsThatAreNoNumbers) {
  GuiLock hold;
  fill({"", "", "", ""});
  const char* cells[] = {"10", "", "x", "2,5"};
  // Only column 1 receives these texts, so column 0 has no number for the checks further down.
  for (int r = 0; r < 4; ++r) cellSlot(grid->rows[static_cast<std::size_t>(r)], 1) = cells[r];
  GridColumn& n = *grid->columns[1];
  // A last row of -1 means up to the end. "10" and "2,5" give 12.5; the count is 3 because "x" is
  // not empty, yet the average divides by the 2 numbers and gives 6.25.
  EXPECT_EQ(aggregate(*grid, 1, FooterSum, 0, -1), 12.5);
  EXPECT_EQ(aggregate(*grid, 1, FooterCount, 0, -1), 3);
  EXPECT_EQ(aggregate(*grid, 1, FooterAverage, 0, -1), 6.25);
  // Row bounds are clipped to the grid: 99 stops at the last row, and -5 to 1 covers rows 0 and 1.
  EXPECT_EQ(aggregate(*grid, 1, FooterMin, 0, 99), 2.5);
  EXPECT_EQ(aggregate(*grid, 1, FooterMax, -5, 1), 10);
  EXPECT_EQ(aggregate(*grid, 1, FooterNone, 0, -1), 0);
  EXPECT_EQ(aggregate(*grid, 7, FooterSum, 0, -1), 0);
  for (std::uint8_t k : {FooterMin, FooterMax, FooterAverage}) {
    EXPECT_EQ(aggregate(*grid, 0, k, 0, -1), 0);  // no number in the column
  }
  EXPECT_EQ(formatAggregate(n, FooterSum, 12.5), "12.50");
  n.decimals = -1;
  EXPECT_EQ(formatAggregate(n, FooterSum, 12.5), "12.5");
  // With decimals at -1 an average is still rounded to two places, while a sum keeps its short
  // form.
  EXPECT_EQ(formatAggregate(n, FooterAverage, 2.0 / 3), "0.67");
  EXPECT_EQ(formatAggregate(n, FooterCount, 3), "3");
  EXPECT_EQ(footerSymbol(FooterSum) + ": " + formatAggregate(n, FooterSum, 1250.5), "∑: 1250.5");
  EXPECT_EQ(footerSymbol(FooterAverage), "x\u0305");
}

TEST(GridNumber, FormatTests) {
  struct Case {
    std::uint8_t op;
    const char* value;
    const char* cell;
    bool want;
  };
  // The cell stands on the left of the operator: "10" is greater than "9". As texts "10" would
  // come first, so this row proves that two numbers compare as numbers.
  const Case cases[] = {
      {FormatGreater, "9", "10", true},
      {FormatLess, "9", "10", false},
      {FormatEqual, "ABC", "abc", true},
      {FormatNotEqual, "abc", "abd", true},
      {FormatLessEqual, "2,5", "2.5", true},
      {FormatGreaterEqual, "b", "a", false},
      {FormatContains, "LL", "hello", true},
      {FormatContains, "", "x", true},
      {FormatEmpty, "", " \t", true},
      {FormatNotEmpty, "", " x ", true},
      {9, "", "x", false},
  };
  for (const Case& c : cases) {
    GridFormat f;
    f.op = c.op;
    f.value = c.value;
    // The cast makes the operator print as a number; a std::uint8_t would be streamed as a
    // character.
    EXPECT_EQ(matches(f, c.cell), c.want) << int(c.op) << " " << c.cell;
  }
}

TEST_F(GridFixture, CellColorsFormatsInOrderThenTheCellsOwn) {
  GuiLock hold;
  fill({"a", "b"});
  addColumn(*grid, "t", "T", ColumnText, 50, {}, -1);
  cellSlot(grid->rows[0], 2) = "X";
  const Color red{255, 0, 0, 255}, blue{0, 0, 255, 255}, green{0, 255, 0, 255};
  grid->formats.push_back({0, FormatEqual, "a", red, {}, false});
  grid->formats.push_back({0, FormatNotEmpty, "", {}, blue, false});
  grid->formats.push_back({2, FormatEqual, "x", {}, green, true});   // whole row, case folded
  grid->formats.push_back({7, FormatNotEmpty, "", red, red, true});  // no such column
  // Row 0 matches the first three formats: red back, blue text, then the whole-row green, which
  // replaces the blue because it comes later.
  CellColors c = cellColors(*grid, 0, 0);
  EXPECT_EQ(c.back, red);
  EXPECT_EQ(c.fore, green);
  c = cellColors(*grid, 0, 1);  // only the whole-row format reaches it
  // Alpha 0 is how an unset colour is recognised.
  EXPECT_EQ(c.back.a, 0);
  EXPECT_EQ(c.fore, green);
  c = cellColors(*grid, 1, 0);
  EXPECT_EQ(c.back.a, 0);
  EXPECT_EQ(c.fore, blue);
  grid->rows[1].cellBack = {green};
  grid->rows[1].cellFore = {Color{}, red};
  EXPECT_EQ(cellColors(*grid, 1, 0).back, green);
  EXPECT_EQ(cellColors(*grid, 1, 0).fore, blue);  // an unset per-cell colour changes nothing
  EXPECT_EQ(cellColors(*grid, 1, 1).fore, red);
  EXPECT_EQ(cellColors(*grid, 5, 0).back.a, 0);
}

}  // namespace
}  // namespace kbgui
