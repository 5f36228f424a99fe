#include "base/unicase.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace varno {

namespace {

// One run of a case-mapping table: the code points first, first + stride, ...,
// last each map to themselves + delta. Within a table the runs are sorted by
// first and their spans [first, last] do not overlap (see the generator).
struct CaseRun {
  char32_t first;
  char32_t last;
  std::uint8_t stride;  // 1 or 2
  std::int32_t delta;
};

#include "base/unicase_table.inc"

template <std::size_t N>
char32_t lookup(const CaseRun (&runs)[N], char32_t cp) {
  // The only run that can hold cp is the last one starting at or before it.
  const CaseRun* after = std::upper_bound(std::begin(runs), std::end(runs), cp,
                                          [](char32_t value, const CaseRun& run) { return value < run.first; });
  if (after == std::begin(runs)) return cp;
  const CaseRun& run = *(after - 1);
  if (cp > run.last || (cp - run.first) % run.stride != 0) return cp;
  return static_cast<char32_t>(static_cast<std::int32_t>(cp) + run.delta);
}

bool isAscii(std::string_view text) {
  // OR-ing every byte keeps the loop branch-free, so the compiler vectorises it.
  unsigned char bits = 0;
  for (char c : text) bits |= static_cast<unsigned char>(c);
  return bits < 0x80;
}

template <bool toUpper>
std::string mapUtf8(std::string_view text) {
  const auto asciiMap = [](char c) { return toUpper ? asciiUpperChar(c) : asciiLowerChar(c); };
  const auto cpMap = [](char32_t cp) { return toUpper ? upperOf(cp) : lowerOf(cp); };
  std::string out(text);
  if (isAscii(text)) {
    for (char& c : out) c = asciiMap(c);
    return out;
  }
  out.clear();  // keeps the capacity: the result is usually as long as the text
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (static_cast<unsigned char>(c) < 0x80) {
      out.push_back(asciiMap(c));
      ++pos;
      continue;
    }
    char32_t cp;
    if (utf8Decode(text, pos, cp))
      utf8Append(out, cpMap(cp));
    else
      out.push_back(c);  // utf8Decode consumed exactly this byte
  }
  return out;
}

}  // namespace

char32_t upperOf(char32_t cp) {
  if (cp < 0x80) return static_cast<char32_t>(asciiUpperChar(static_cast<char>(cp)));
  return lookup(kUpperRuns, cp);
}

char32_t lowerOf(char32_t cp) {
  if (cp < 0x80) return static_cast<char32_t>(asciiLowerChar(static_cast<char>(cp)));
  return lookup(kLowerRuns, cp);
}

std::string upperUtf8(std::string_view text) { return mapUtf8<true>(text); }

std::string lowerUtf8(std::string_view text) { return mapUtf8<false>(text); }

}  // namespace varno
