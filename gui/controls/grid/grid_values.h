// What a Grid shows for its texts: the shown value of a cell by column
// kind, the footer and group aggregates with their text, the conditional
// format test and the colours of a cell. Drawing, the editor (which starts
// from the shown value) and the text search share these rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "gui/controls/grid/grid_model.h"

namespace kbgui {

// v in fixed-point notation with `decimals` decimals (clamped to 0..32)
// and "." as the point, whatever its magnitude.
std::string formatFixed(double v, std::int64_t decimals);

std::string displayValue(const GridColumn& col, const std::string& text);

// Over rows first..last (a last below 0 or past the end means the final
// row); 0 for a column out of range or a kind without numbers.
double aggregate(const Grid& g, std::int64_t col, FooterKind kind, std::int64_t first,
                 std::int64_t last);
std::string formatAggregate(const GridColumn& col, FooterKind kind, double value);
// "∑" for a sum and so on; "∅" for none and any unknown kind.
std::string footerSymbol(FooterKind kind);

// Texts compared as numbers when both read as numbers, else with ASCII
// letters folded: negative, zero or positive.
int compareForFormat(std::string_view a, std::string_view b);
bool matches(const GridFormat& f, const std::string& cell);

// Background and text colour of a cell; alpha 0 where nothing is set.
// Formats in list order, then the row's own colours, later ones winning.
std::pair<Color, Color> cellColors(const Grid& g, std::int64_t row, std::int64_t col);

// A check cell is ticked for "1" and for "true" in any letter case.
bool isChecked(std::string_view text);

}  // namespace kbgui
