// The static checker: reports the first syntax error (found by the
// language's own parser), variables a procedure assigns without declaring
// them, and calls of names that neither the text, the project nor the
// built-ins define; beside it, the outline of a text and the index of a
// project folder's ".prg" files.
//
// It never runs the checked text: the parser's chunk is dropped at once and
// nothing is installed in any interpreter. Source with errors never makes it
// fail; only a parser failure other than a syntax error goes up. Callers lex
// first (lexAll) and hand the same lines and tokens to every pass. The
// project index is in studio/projectindex.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "studio/lsptypes.h"
#include "studio/varnolang.h"

namespace varno {

using NameSet = std::unordered_set<std::string>;

// A token other than blanks and comments, with its bytes.
struct SigToken {
  LexKind kind = lkIdent;
  std::string text;
  int64_t line = 0;
  int64_t col = 0;
};

// Scoped: the statement kinds of the parser already use skLocal and skGlobal.
enum class SymbolKind : uint8_t {
  skProc = 0,    // "procédure"
  skFunc = 1,    // "fonction"
  skGlobal = 2,  // "globale"
  skLocal = 3,   // "locale" (never made by the collector)
};

// "procédure", "fonction", "globale", "locale".
std::string_view symbolKindText(SymbolKind kind);

// One outline entry: `key` the upper-case name, `label` the text shown.
struct SymbolEntry {
  std::string key;
  std::string label;
  SymbolKind kind = SymbolKind::skProc;
  int64_t line = 0;
  int64_t col = 0;
};

// `names`: the upper-case form of every name the text declares or assigns.
struct SymbolTable {
  std::vector<SymbolEntry> entries;
  NameSet names;
};

struct SyntaxResult {
  bool ok = true;
  int64_t line = 0;  // 0-based
  std::string msg;   // without file and line
};

using TokenLines = std::vector<std::vector<LexToken>>;
using SigLines = std::vector<std::vector<SigToken>>;

SigLines significant(std::span<const std::string> lines, const TokenLines& tokens);
// An identifier or a built-in name.
bool isName(const SigToken& tok);
// The keyword `word`, exactly.
bool isKw(const SigToken& tok, std::string_view word);

SymbolTable collectSymbols(std::span<const std::string> lines, const TokenLines& tokens);

// Parses the text and drops the chunk.
SyntaxResult syntaxCheck(std::string_view text, const std::string& fileName);

// The problems of the text, sorted by line then column (stable).
std::vector<Diagnostic> lint(std::span<const std::string> lines, const TokenLines& tokens, bool checkGlobals,
                             bool checkCalls, const NameSet& known, const std::string& fileName);

}  // namespace varno
