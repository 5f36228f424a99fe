// JSON documents and their translation to and from script values: the one
// conversion shared by the built-ins json/dejson, the embedding API and the
// packages that speak JSON (json, fil, webview, llm).
//
//   toJsonNode / fromJsonNode   script value <-> document tree
//   parseJson / writeJson       JSON text    <-> document tree
//   toJsonText / fromJsonText   the two steps chained
//
// Conversions that read or make script values run under the interpreter
// lock; parseJson and writeJson touch no script value and may run anywhere.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lang/core.h"

namespace varno {

// One node of a JSON document. Invariants: only the fields of `kind` are
// meaningful (b for Bool, i for Int, d for Double, s for String, items for
// Array, members for Object); the keys of `members` are unique and in
// insertion order, which `set` keeps (a key set again keeps its position).
struct JsonNode {
  enum class Kind : uint8_t { Null, Bool, Int, Double, String, Array, Object };
  Kind kind = Kind::Null;
  bool b = false;
  int64_t i = 0;
  double d = 0;
  std::string s;
  std::vector<JsonNode> items;
  std::vector<std::pair<std::string, JsonNode>> members;

  // Declared here and defaulted in json.cpp: a member vector of pairs that
  // hold JsonNode itself cannot have its special members instantiated while
  // the type is still incomplete (clang refuses what g++ lets through).
  JsonNode();
  JsonNode(const JsonNode&);
  JsonNode(JsonNode&&) noexcept;
  JsonNode& operator=(const JsonNode&);
  JsonNode& operator=(JsonNode&&) noexcept;
  ~JsonNode();

  static JsonNode null();
  static JsonNode boolean(bool v);
  static JsonNode integer(int64_t v);
  static JsonNode number(double v);
  static JsonNode string(std::string v);
  static JsonNode array();
  static JsonNode object();

  // Object member: replaces the value of an existing key in place, else
  // appends. Linear in the member count; bulk builders keep their own index.
  void set(std::string key, JsonNode value);
  // Object member by key, or null when absent (or not an object).
  const JsonNode* find(std::string_view key) const;
};

// Type name of the host object that stands for JSON null (package json's
// marker); toJsonNode turns any object of this type name into null.
inline constexpr std::string_view kJsonNullType = "json.nul";
// Deepest value toJsonNode converts: depths 0 to kJsonMaxDepth, one level
// per table, so a table that contains itself ends in an error.
inline constexpr int kJsonMaxDepth = 100;
// Deepest document parseJson reads (arrays and objects nested).
inline constexpr int kJsonMaxReadDepth = 512;

// Error of parseJson. `position` is the byte offset where the reader found
// the fault (the text's size when it ended too soon), or -1 for a fault
// without a place (nesting too deep); `detail` says what is wrong. what()
// is "JSON invalide à la position N : detail", N counting bytes from 1, or
// "JSON invalide : detail" without a position.
struct JsonError : std::runtime_error {
  JsonError(int64_t position, std::string detail);
  int64_t position;
  std::string detail;
};

// Script value -> document. Raises a run-time error (rtError) for a value
// without a JSON form: NaN or an infinity, a host object other than the
// null marker, nesting deeper than kJsonMaxDepth (or a cycle). Callers pass
// depth 0.
JsonNode toJsonNode(Interp& ctx, const Value& v, int depth = 0);

// Document -> new script value: null is nil, arrays become lists without
// their null elements, objects tables of their non-null members under the
// key as written, or upper-cased (Unicode, as identifiers) when `upper`.
Value fromJsonNode(const JsonNode& node, bool upper);

// Reads one JSON document (strict: no comments, nothing after it; a UTF-8
// byte-order mark is skipped). Bytes beyond ASCII inside strings are kept
// as they are, UTF-8 or not; a \u escape of a lone surrogate gives its
// 3-byte form. An integer beyond the signed 64-bit range becomes a String
// node of its digits. Throws JsonError.
JsonNode parseJson(std::string_view text);

// JSON text of a document: compact (no white space) when indent < 0, else
// one member or element per line, indented by `indent` spaces per level.
// Doubles are written in their shortest round-trip form, always with a
// point or an exponent; bytes beyond ASCII are written as they are, UTF-8
// or not, and parseJson reads them back unchanged.
std::string writeJson(const JsonNode& node, int indent = -1);

// writeJson(toJsonNode(v)).
std::string toJsonText(Interp& ctx, const Value& v, int indent = -1);
// What fromJsonNode(parseJson(text), upper) gives, read straight into
// values without the document tree; throws JsonError.
Value fromJsonText(std::string_view text, bool upper);

}  // namespace varno
