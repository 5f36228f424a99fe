// What a Grid shows: shown values by kind, aggregates and their text,
// footer symbols, the format test and the colour rule of a cell.
#include <gtest/gtest.h>

#include <cmath>

#include "gui/controls/grid/grid_number.h"
#include "tests/gui/controls/grid/grid_view_fixture.h"

namespace kbgui::testctl {
namespace {

// Checks shown values, aggregates and cell colours on grids built column by column. makeGrid comes
// first in each grid test, since col and line work on the g it sets; columns are then addressed by
// the order in which they were added. Both helpers take the GuiLock themselves, and the aggregate
// and colour tests take their own once the rows are filled. The symbol and operator tests need no
// grid, only a kind or a GridFormat.
class GridValues : public GridFixture {};

TEST_F(GridValues, DisplayValueByKind) {
  makeGrid();
  auto num2 = col("n2", GridColumnKind::ColumnNumber, 100, {}, 2);
  auto numRaw = col("n", GridColumnKind::ColumnNumber, 100, {}, -1);
  auto num32 = col("n32", GridColumnKind::ColumnNumber, 100, {}, 500);  // beyond 32: 32
  auto date = col("d", GridColumnKind::ColumnDate);
  auto check = col("c", GridColumnKind::ColumnCheck);
  auto image = col("i", GridColumnKind::ColumnImage);
  auto button = col("b", GridColumnKind::ColumnButton);
  auto combo = col("k", GridColumnKind::ColumnCombo);
  struct Case {
    const GridColumn* c;
    const char* in;
    std::string out;
  };
  // Blanks around a number are ignored once it is reformatted, so " 3,456 " becomes "3.46", but a
  // combo text keeps its own blanks. A text that is no number, such as "0x10", is shown as written
  // even with decimals set.
  const Case cases[] = {
      {num2.get(), "12", "12.00"},
      {num2.get(), " 3,456 ", "3.46"},
      {num2.get(), "abc", "abc"},
      {num2.get(), "-0,5", "-0.50"},
      {numRaw.get(), "3,456", "3,456"},
      {num2.get(), "0x10", "0x10"},
      {num2.get(), "1_000", "1000.00"},
      {date.get(), "20240131", "2024-01-31"},
      {date.get(), "2024-01-31", "2024-01-31"},
      {date.get(), "2024013", "2024013"},
      {date.get(), "2024013a", "2024013a"},
      {date.get(), "", ""},
      {check.get(), "1", ""},
      {image.get(), "x.bmp", ""},
      {button.get(), "go", "go"},
      {combo.get(), " a ", " a "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(displayValue(*c.c, c.in), c.out);
  }
  // The caption, once set, hides the cell's text.
  button->buttonCaption = "Ouvrir";
  EXPECT_EQ(displayValue(*button, "go"), "Ouvrir");
  // A huge value with the most decimals is written whole, not cut.
  const std::string big = displayValue(*num32, "1e300");
  EXPECT_EQ(big.size(), 301u + 1 + 32);
  // The last 33 characters are the point and 32 zeros: a double this large is a whole number, so
  // no stray decimals may appear.
  EXPECT_EQ(big.substr(big.size() - 33), "." + std::string(32, '0'));
}

TEST_F(GridValues, AggregatesSkipWhatIsNotANumber) {
  makeGrid();
  auto raw = col("a", GridColumnKind::ColumnNumber, 100, {}, -1);
  auto two = col("b", GridColumnKind::ColumnNumber, 100, {}, 2);
  col("w", GridColumnKind::ColumnText);
  // Each text goes into columns 0 and 1, which differ only in their decimals, while column 2 holds
  // five words and no number.
  for (const char* v : {"10", "", "x", "2,5", "  "}) line({v, v, "word"});
  GuiLock hold;
  struct Case {
    FooterKind kind;
    std::int64_t column, first, last;
    double value;
  };
  // Both row bounds are included: rows 1 to 3 hold "", "x" and "2,5", which sum to 2.5. The count
  // takes non-blank cells, so it is 3 in column 0, where the cell of two spaces is left out, and 5
  // in the column of words. Min, max and average without a number give 0, as do the columns 3 and
  // -1, which do not exist.
  const Case cases[] = {
      {FooterKind::FooterSum, 0, 0, -1, 12.5},  {FooterKind::FooterAverage, 0, 0, -1, 6.25},
      {FooterKind::FooterMin, 0, 0, -1, 2.5},   {FooterKind::FooterMax, 0, 0, -1, 10},
      {FooterKind::FooterCount, 0, 0, -1, 3},   {FooterKind::FooterNone, 0, 0, -1, 0},
      {FooterKind::FooterSum, 0, 1, 3, 2.5},    {FooterKind::FooterSum, 0, -5, 99, 12.5},
      {FooterKind::FooterMin, 2, 0, -1, 0},     {FooterKind::FooterMax, 2, 0, -1, 0},
      {FooterKind::FooterAverage, 2, 0, -1, 0}, {FooterKind::FooterSum, 3, 0, -1, 0},
      {FooterKind::FooterSum, -1, 0, -1, 0},    {FooterKind::FooterCount, 2, 0, -1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.kind)) + " col " + std::to_string(c.column));
    EXPECT_DOUBLE_EQ(aggregate(*g, c.column, c.kind, c.first, c.last), c.value);
  }
  EXPECT_EQ(formatAggregate(*raw, FooterKind::FooterSum, 12.5), "12.5");
  EXPECT_EQ(formatAggregate(*two, FooterKind::FooterSum, 12.5), "12.50");
  // Without set decimals an average gets two: 2/3 is shown as "0.67", while the sum 12.5 keeps its
  // single decimal.
  EXPECT_EQ(formatAggregate(*raw, FooterKind::FooterAverage, 2.0 / 3), "0.67");
  EXPECT_EQ(formatAggregate(*raw, FooterKind::FooterSum, 1250.5), "1250.5");
  // A count is cut to a whole number, not rounded, and ignores the column's two decimals.
  EXPECT_EQ(formatAggregate(*two, FooterKind::FooterCount, 3.9), "3");
  EXPECT_EQ(formatAggregate(*raw, FooterKind::FooterMax, 7), "7");
}

// Symbols are compared byte for byte in UTF-8. The one for the average is an x followed by a
// combining overline, two code points in three bytes, so it must not be cut after its first
// character.
TEST(GridFooterSymbols, OnePerKind) {
  EXPECT_EQ(footerSymbol(FooterKind::FooterNone), "∅");
  EXPECT_EQ(footerSymbol(FooterKind::FooterSum), "∑");
  EXPECT_EQ(footerSymbol(FooterKind::FooterAverage), "x\xCC\x85");  // x, U+0305
  EXPECT_EQ(footerSymbol(FooterKind::FooterMin), "↓");
  EXPECT_EQ(footerSymbol(FooterKind::FooterMax), "↑");
  EXPECT_EQ(footerSymbol(FooterKind::FooterCount), "#");
}

TEST(GridFormats, MatchesByOperator) {
  struct Case {
    FormatOp op;
    const char* value;
    const char* cell;
    bool result;
  };
  // Each row reads as cell, operator, value. If only one side is a number, both are compared as
  // texts: "10" is less than "a" because digits sort before letters. Equality also folds case, so
  // "B" is less than or equal to "b". An operator outside the enum matches nothing, even when the
  // two texts are the same.
  const Case cases[] = {
      {FormatOp::FormatGreater, "9", "10", true},  // numbers, not texts
      {FormatOp::FormatLess, "9", "10", false},         {FormatOp::FormatEqual, "ABC", "abc", true},  // letters folded
      {FormatOp::FormatEqual, "3.5", " 3,5 ", true},  // both read as numbers
      {FormatOp::FormatNotEqual, "x", "X", false},      {FormatOp::FormatLessEqual, "b", "B", true},
      {FormatOp::FormatGreaterEqual, "10", "9", false}, {FormatOp::FormatLess, "a", "10", true},  // mixed: text order
      {FormatOp::FormatContains, "OO", "Foo", true},    {FormatOp::FormatContains, "", "anything", true},
      {FormatOp::FormatContains, "z", "Foo", false},    {FormatOp::FormatEmpty, "", " \t", true},
      {FormatOp::FormatEmpty, "", "a", false},          {FormatOp::FormatNotEmpty, "", "a", true},
      {static_cast<FormatOp>(12), "a", "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cell) + " op " + std::to_string(int(c.op)) + " " + c.value);
    GridFormat f;
    f.op = c.op;
    f.value = c.value;
    EXPECT_EQ(matches(f, c.cell), c.result);
  }
}

TEST_F(GridValues, CellColorsFormatsThenOwnColoursLaterWins) {
  makeGrid();
  for (int i = 0; i < 3; ++i) col("c" + std::to_string(i), GridColumnKind::ColumnText);
  line({"a", "b", "X"});
  line({"a", "b", "y"});
  const Color red = rgb(255, 0, 0), blue = rgb(0, 0, 255), green = rgb(0, 255, 0);
  GuiLock hold;
  // The two colours in a format are the back and then the text; the last flag spreads them from
  // the tested column over the whole row.
  GridFormat f1{0, FormatOp::FormatEqual, "a", red, Color{}, false};
  GridFormat f2{0, FormatOp::FormatNotEmpty, "", Color{}, blue, false};
  GridFormat whole{2, FormatOp::FormatEqual, "x", green, Color{}, true};
  GridFormat missing{7, FormatOp::FormatNotEmpty, "", green, green, true};
  // Order matters: in row 0 the red back of f1 is replaced by the green of the whole-row format,
  // which stands later in the list. The format on column 7 would turn every cell green if an
  // absent column were not skipped.
  g->formats = {f1, f2, whole, missing};
  using Pair = std::pair<Color, Color>;
  // Colours are worked out anew at each call, so the per-cell colours set further down show up in
  // the next checks.
  auto colors = [&](std::int64_t r, std::int64_t c) {
    const CellColors cc = cellColors(*g, r, c);
    return Pair{cc.back, cc.fore};
  };
  EXPECT_EQ(colors(0, 0), (Pair{green, blue}));     // whole row wins the back
  EXPECT_EQ(colors(1, 0), (Pair{red, blue}));       // y is not x
  EXPECT_EQ(colors(0, 1), (Pair{green, Color{}}));  // only the whole-row one
  EXPECT_EQ(colors(1, 1), (Pair{Color{}, Color{}}));
  // A row's own colours are indexed by column. The unset first entry leaves column 0 with the blue
  // from f2.
  g->rows[1].cellFore = {Color{}, rgb(1, 2, 3)};
  g->rows[1].cellBack = {rgb(9, 9, 9)};
  // cellBack has a single entry, so column 1 lies past its end and simply has no back colour of
  // its own.
  EXPECT_EQ(colors(1, 1), (Pair{Color{}, rgb(1, 2, 3)}));
  EXPECT_EQ(colors(1, 0), (Pair{rgb(9, 9, 9), blue}));
  // A row that does not exist yields unset colours.
  EXPECT_EQ(colors(5, 0), (Pair{Color{}, Color{}}));
}

}  // namespace
}  // namespace kbgui::testctl
