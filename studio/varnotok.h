// The code editor's highlight classes over the tools' lexer: one line at a
// time, with the long-string mode byte carried by the caller from line to
// line (0 for the first line of a pass).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "studio/varnolang.h"

namespace varno {

enum HlClass : uint8_t {
  hcName = 0,
  hcKeyword = 1,
  hcCapsName = 2,  // AB_CD: at least 2 bytes, first A-Z, its own upper case
  hcBuiltin = 3,
  hcDeclName = 4,  // the name after "procedure" or "fonction"
  hcString = 5,
  hcNumber = 6,
  hcComment = 7,
  hcTripleComment = 8,  // "&&&..." or "///..."
  hcSpecial = 9,
  hcOperator = 10,
  hcPunct = 11,
};

struct HlToken {
  HlClass cls = hcName;
  int64_t start = 0;
  int64_t len = 0;
};

// The highlight tokens of one line (blanks get none); `mode` is 2 inside a
// long string, 0 otherwise, and is updated for the next line.
std::vector<HlToken> lexLine(std::string_view line, uint8_t& mode);

}  // namespace varno
