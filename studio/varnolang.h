// The tools' own line lexer of Varno+ source, separate from the language's:
// it never fails, marks malformed text instead of rejecting it, keeps blanks
// and comments as tokens, and carries one construct across lines, the long
// string between "[[" and "]]".
//
// Invariants: the tokens of a line are in order, do not overlap and cover
// every byte of the line; positions are byte offsets into the line. Keywords
// are recognised in lower case only ("SI" is a name here).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lang/lexer.h"  // isIdentStart, isIdentChar: the language's own classes

namespace varno {

enum LexKind : uint8_t {
  lkSpace = 0,      // spaces, tabs, carriage returns
  lkIdent = 1,      // a name that is neither keyword nor built-in
  lkKeyword = 2,    // one of the keywords
  lkBuiltin = 3,    // a built-in name (isBuiltin)
  lkNumber = 5,     //
  lkString = 6,     // a quoted string or a part of one, a long string or part
  lkEscape = 7,     // a backslash and the byte after it, inside a quoted string
  lkComment = 8,    // to the end of the line
  lkOperator = 10,  //
  lkSpecial = 11,   // dotted word, "->", "?", "??", "@name"
  lkPunct = 12,     // ( ) , ; [ ] { }
  lkInvalid = 13,   // unclosed string tail, number run into letters, stray byte
};

struct LexToken {
  LexKind kind = lkSpace;
  int64_t start = 0;
  int64_t len = 0;
};

// What carries from one line to the next: mode 2 inside a long string
// opened on an earlier line, 0 otherwise.
struct LexState {
  uint8_t mode = 0;
};

// `states` holds the state at the start of each line and, last, the state
// after the last line: one entry more than `tokens`.
struct LexResult {
  std::vector<std::vector<LexToken>> tokens;
  std::vector<LexState> states;
};

// The language's keywords, in the order completion and varno.motscles show
// them ("si" first, "nul" last).
extern const std::array<std::string_view, 77> kKeywords;

bool isKeyword(std::string_view word);

// Lexes one line (without its line break) and updates the state.
std::vector<LexToken> lexLine(std::string_view line, LexState& state);
LexResult lexAll(std::span<const std::string> lines);

// The Unicode upper-case form, as the language compares names.
std::string upper(std::string_view s);

}  // namespace varno
