// JSON documents as trees, read from and written to text. This half of the
// JSON support touches no script value and needs no interpreter, so the
// toolkit's controls (the Grid's import and export) read and write through
// it as well as the language's built-ins; lang/json.h adds the conversions
// to and from script values on top.
//
// One reader and one writer serve every caller; where callers need other
// rules (how far-out numbers and broken text are taken), the difference is
// an option, with the language's rules as the defaults.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

  // Declared here and defaulted in json_tree.cpp: a member vector of pairs
  // that hold JsonNode itself cannot have its special members instantiated
  // while the type is still incomplete (clang refuses what g++ lets through).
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

// How parseJson takes what JSON's grammar allows but a node cannot hold as
// written. The defaults keep every digit and byte of the text; the other
// choices read numbers as numbers whatever their size, as Python's json
// module does, and keep the decoded text valid UTF-8.
struct JsonReadOptions {
  // An integer beyond the signed 64-bit range: a String node of its digits
  // (false) or a Double node of its nearest double (true).
  bool bigIntegersAsDoubles = false;
  // A number beyond the double range: a fault "nombre trop grand" (false)
  // or an infinity of its sign (true). Below the range, always 0.
  bool hugeNumbersAsInfinity = false;
  // A \u escape of a surrogate without its partner: the surrogate's own
  // 3-byte form (false) or U+FFFD (true).
  bool loneSurrogatesAsReplacement = false;
};

enum class JsonDoubles : uint8_t {
  Shortest,  // the shorter of the plain and exponent forms ("1e+02", "0.5")
  Python,    // as Python's repr: plain for decimal exponents -4 to 15
             // ("0.0001", "1e+16", "2.0"), so files match Python's json
  Plain,     // plain decimal whatever the magnitude, ".0" on whole numbers
             // ("100.0", "0.00001"): files people read and compare
};

// How writeJson spells strings and doubles.
struct JsonWriteOptions {
  // Bytes beyond ASCII: as they are, UTF-8 or not, so that parseJson reads
  // them back unchanged (false); or valid UTF-8 sequences as they are and
  // U+FFFD for every byte that is part of none, so that the output is
  // always valid UTF-8 (true).
  bool replaceInvalidUtf8 = false;
  // How doubles are laid out; every form gives the shortest digits that
  // read back as the same double, with a point or an exponent, so that
  // they never read back as integers.
  JsonDoubles doubles = JsonDoubles::Shortest;
};

// Reads one JSON document (strict: no comments, nothing after it; a UTF-8
// byte-order mark is skipped). Bytes beyond ASCII inside strings are kept
// as they are, UTF-8 or not. Numbers written without a point or exponent
// are Int nodes. Duplicate keys keep the first place and the last value.
// Throws JsonError.
JsonNode parseJson(std::string_view text, const JsonReadOptions& options = {});

// JSON text of a document: compact (no white space) when indent < 0, else
// one member or element per line, indented by `indent` spaces per level,
// ": " between key and value, [] and {} when empty, no line end at the end.
// A double that is not finite is written null.
std::string writeJson(const JsonNode& node, int indent = -1, const JsonWriteOptions& options = {});

// writeJson's text of `node` appended to out, laid out as if the node stood
// `level` levels deep (its closing bracket indented `level` times): for
// writers that produce a long document piece by piece.
void appendJson(std::string& out, const JsonNode& node, int indent, int level, const JsonWriteOptions& options = {});

// writeJson's text of one string, and of one double, appended to out: for
// writers that lay out their own documents without a tree.
void appendJsonString(std::string& out, std::string_view s, const JsonWriteOptions& options = {});
void appendJsonDouble(std::string& out, double d, const JsonWriteOptions& options = {});

}  // namespace varno
