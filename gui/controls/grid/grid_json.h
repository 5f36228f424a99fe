// The Grid's JSON exchange, read and written through the language's JSON
// document tree (lang/json_tree), with the Grid's reading and writing
// options.
//
// Export: one array, one object per row, one member per column in creation
// order keyed by the column's name (its caption when the name is empty);
// number columns give JSON numbers when the cell parses as a finite
// number, check columns booleans, every other cell its stored text.
// Import: an array of row objects or row arrays, bare or as the member
// "rows" of an object; anything else is refused before any row is cleared.
//
// Nothing here throws on bad text. Objects keep their members in the order
// read; a repeated key keeps its first place and takes the last value.
// Numbers are numbers whatever their size (an integer past 64 bits, a
// float past the double range), as Python's json reads them. Cells are
// bytes: the writer puts U+FFFD for every byte that is not part of valid
// UTF-8, so its output is always valid JSON, and a \u escape of a lone
// surrogate reads as U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_tree.h"
#include "gui/controls/grid/grid_model.h"

namespace kbgui {

using JsonNode = varno::JsonNode;

// Parses JSON text with the Grid's reading rules (above); false on any
// error, nesting deeper than 512 levels included.
bool parseJson(std::string_view text, JsonNode& out);
// Compact: no white space; pretty: two blanks per level, one item or
// member per line, ": " between key and value, [] and {} when empty, no
// line end at the end. Floats in the shortest form that reads back the
// same, laid out as Python writes them; a float that is not finite is
// written as null.
std::string printJson(const JsonNode& node, bool pretty);

std::uint8_t kindFromJson(const JsonNode& node);
std::string jsonToCell(const JsonNode& node);

std::string toJson(const Grid& g, bool pretty);
// Rows appended, or -1 for refused text (the grid then keeps its rows).
std::int64_t fromJson(Grid& g, std::string_view text, bool append);

}  // namespace kbgui
