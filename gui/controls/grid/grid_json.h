// The Grid's JSON exchange, over a small JSON reader and writer of its own.
//
// Export: one array, one object per row, one member per column in creation
// order keyed by the column's name (its caption when the name is empty);
// number columns give JSON numbers when the cell parses as a finite
// number, check columns booleans, every other cell its stored text.
// Import: an array of row objects or row arrays, bare or as the member
// "rows" of an object; anything else is refused before any row is cleared.
//
// The reader and writer never throw. Objects keep their members in the
// order read; a repeated key keeps its first place and takes the last
// value. Cells are bytes: the writer puts U+FFFD for every byte that is
// not part of valid UTF-8, so its output is always valid JSON.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/controls/grid/grid_model.h"

namespace kbgui {

// A JSON value. Invariant: only the field of `type` is meaningful; the
// keys of `members` are unique.
struct JsonNode {
  enum Type : std::uint8_t { Null, Bool, Int, Float, String, Array, Object };
  Type type = Null;
  bool boolean = false;
  std::int64_t integer = 0;
  double number = 0;
  std::string text;
  std::vector<JsonNode> items;
  std::vector<std::pair<std::string, JsonNode>> members;

  // The member of that key, nil when there is none (or no object).
  const JsonNode* member(std::string_view key) const;
  JsonNode* member(std::string_view key);
  // Sets a member: a new key is appended, a known one keeps its place.
  void set(std::string key, JsonNode value);
};

// Parses JSON text (RFC 8259; white space around the value); false on any
// error, nesting deeper than 512 levels included.
bool parseJson(std::string_view text, JsonNode& out);
// Compact: no white space; pretty: two blanks per level, one item or
// member per line, ": " between key and value, [] and {} when empty, no
// line end at the end. Floats in the shortest form that reads back the
// same; a float that is not finite is written as null.
std::string printJson(const JsonNode& node, bool pretty);

std::uint8_t kindFromJson(const JsonNode& node);
std::string jsonToCell(const JsonNode& node);

std::string toJson(const Grid& g, bool pretty);
// Rows appended, or -1 for refused text (the grid then keeps its rows).
std::int64_t fromJson(Grid& g, std::string_view text, bool append);

}  // namespace kbgui
