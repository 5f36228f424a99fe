// JSON documents and their translation to and from script values: the one
// conversion shared by the built-ins json/dejson, the embedding API and the
// packages that speak JSON (json, fil, webview, llm).
//
//   toJsonNode / fromJsonNode   script value <-> document tree
//   parseJson / writeJson       JSON text    <-> document tree
//   toJsonText / fromJsonText   the two steps chained
//
// The document tree, parseJson and writeJson live in base/json_tree.h,
// which needs no interpreter. Conversions that read or make script values
// run under the interpreter lock; parseJson and writeJson touch no script
// value and may run anywhere.
#pragma once

#include <string>
#include <string_view>

#include "base/json_tree.h"
#include "lang/core.h"

namespace varno {

// Type name of the host object that stands for JSON null (package json's
// marker); toJsonNode turns any object of this type name into null.
inline constexpr std::string_view kJsonNullType = "json.nul";
// Deepest value toJsonNode converts: depths 0 to kJsonMaxDepth, one level
// per table, so a table that contains itself ends in an error.
inline constexpr int kJsonMaxDepth = 100;
// Script value -> document. Raises a run-time error (rtError) for a value
// without a JSON form: NaN or an infinity, a host object other than the
// null marker, nesting deeper than kJsonMaxDepth (or a cycle). Callers pass
// depth 0.
JsonNode toJsonNode(Interp& ctx, const Value& v, int depth = 0);

// Document -> new script value: null is nil, arrays become lists without
// their null elements, objects tables of their non-null members under the
// key as written, or upper-cased (Unicode, as identifiers) when `upper`.
Value fromJsonNode(const JsonNode& node, bool upper);

// writeJson(toJsonNode(v)).
std::string toJsonText(Interp& ctx, const Value& v, int indent = -1);
// What fromJsonNode(parseJson(text), upper) gives, read straight into
// values without the document tree; throws JsonError.
Value fromJsonText(std::string_view text, bool upper);

}  // namespace varno
