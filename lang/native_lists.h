// Lists between scripts and native code, for the packages that hand
// native objects to programs: a list is a table whose array part (keys
// 1..n) holds the items. Errors name the built-in `fname`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lang/core.h"
#include "lang/interp.h"

namespace varno {
struct JsonNode;

// The values under 1..rawLen(t) of a table, read raw; empty for any other
// value.
std::vector<Value> listItems(const Value& v);
// nil: empty; a table: tostr of each item; anything else: its tostr alone.
std::vector<std::string> toStrings(Interp& ctx, const Value& v);
// nil: empty; one integer or integral number: one item; a table: each
// item through toInteger. Else fname + " : liste d'entiers attendue".
std::vector<int64_t> toInts(std::string_view fname, const Value& v);
// nil: empty; one number: one item; a table: each item through toFloat,
// narrowed to float32. Else fname + " : liste de nombres attendue".
std::vector<float> toFloats(std::string_view fname, const Value& v);

Value stringsV(const std::vector<std::string>& items);
Value intsV(const std::vector<int64_t>& items);
Value floatsV(const std::vector<float>& items);
Value listV(const std::vector<Value>& items);
// nil for no node; else the node's script value with object keys kept as
// written (not upper-cased).
Value jsonV(const JsonNode* node);

}  // namespace varno
