// How the Grid reads and shows cell texts: the number reading parseNum,
// the shown value of a cell, the footer and group aggregates with their
// text, the conditional-format test and the colours of a cell. All of it is
// pure: drawing, the editor, the control API, search and export share it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gui/controls/grid/grid_model.h"

namespace kbgui {

// Reads a cell as a number: blanks (tab, LF, VT, FF, CR, space) stripped
// at both ends, every "," read as ".", then the whole rest must be a
// strict float (sign; nan or inf in any case, or digits with "_" allowed
// after a digit, an optional fraction and exponent). Hex is refused.
bool parseNum(std::string_view text, double& value);

// v in fixed-point notation with exactly `decimals` decimals (clamped to
// 0..kMaxDecimals) and "." as the point, whatever its size.
std::string formatFixed(double v, std::int64_t decimals);

// The cell as shown: numbers with the column's decimals, eight-digit dates
// with dashes, the button caption, nothing for image and check cells.
std::string displayValue(const GridColumn& c, const std::string& text);

// A check cell is ticked when it holds "1", or "true" or "vrai" in any case
// (the text a program's boolean becomes).
bool isChecked(std::string_view text);
// The text a click or Space gives a check cell: a cell of the language's
// booleans stays one ("vrai" and "faux", in any case, become "faux" and
// "vrai"), so the program reads back the form it wrote; any other cell
// becomes "0" when it is exactly "1", else "1".
std::string toggledCheck(std::string_view text);

// The aggregate of a column over rows first..last (a last below 0 or past
// the end means the last row): Count counts cells that are not blank, the
// others use the cells that parse. 0 for a column out of range, for
// FooterNone and for min, max and average without numbers.
double aggregate(const Grid& g, std::int64_t column, std::uint8_t kind, std::int64_t first, std::int64_t last);
// aggregate(g, column, kind, first, last), kept in the grid until its data
// version changes: a frame must not walk every row of a large grid for
// the footer, nor every row of a large group for its header row.
double cachedAggregate(Grid& g, std::int64_t column, std::uint8_t kind, std::int64_t first, std::int64_t last);
// The footer value: cachedAggregate over all rows.
inline double footerValue(Grid& g, std::int64_t column, std::uint8_t kind) {
  return cachedAggregate(g, column, kind, 0, -1);
}
// The text of an aggregate: counts as integers; with decimals below 0 the
// value rounded to two decimals and written by formatNumber; else fixed.
std::string formatAggregate(const GridColumn& c, std::uint8_t kind, double value);
// "∅" "∑" "x̅" "↓" "↑" "#" by FooterKind; "" beyond.
std::string footerSymbol(std::uint8_t kind);

// The comparison of the format tests: numbers when both parse, else the
// texts with ASCII letters folded. Negative, 0 or positive.
int compareFormatTexts(std::string_view a, std::string_view b);
// Whether a cell text passes a format's test.
bool matches(const GridFormat& f, std::string_view text);

// The background and text colour of a cell (alpha 0: not set): formats in
// list order, then the row's own per-cell colours, which win.
struct CellColors {
  Color back;
  Color fore;
};
CellColors cellColors(const Grid& g, std::int64_t row, std::int64_t column);

}  // namespace kbgui
