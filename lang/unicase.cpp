#include "lang/unicase.h"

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

#include "lang/unicase_table.inc"

template <std::size_t N>
char32_t lookup(const CaseRun (&runs)[N], char32_t cp) {
  // The only run that can hold cp is the last one starting at or before it.
  const CaseRun* after = std::upper_bound(
      std::begin(runs), std::end(runs), cp,
      [](char32_t value, const CaseRun& run) { return value < run.first; });
  if (after == std::begin(runs)) return cp;
  const CaseRun& run = *(after - 1);
  if (cp > run.last || (cp - run.first) % run.stride != 0) return cp;
  return static_cast<char32_t>(static_cast<std::int32_t>(cp) + run.delta);
}

// Branch-free (one unsigned compare, then flip the case bit) so that loops over
// whole strings vectorise.
inline char asciiUpperByte(char c) {
  const unsigned char b = static_cast<unsigned char>(c);
  return static_cast<char>(b ^ ((static_cast<unsigned char>(b - 'a') < 26u) << 5));
}
inline char asciiLowerByte(char c) {
  const unsigned char b = static_cast<unsigned char>(c);
  return static_cast<char>(b ^ ((static_cast<unsigned char>(b - 'A') < 26u) << 5));
}

bool isAscii(std::string_view text) {
  // OR-ing every byte keeps the loop branch-free, so the compiler vectorises it.
  unsigned char bits = 0;
  for (char c : text) bits |= static_cast<unsigned char>(c);
  return bits < 0x80;
}

inline bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

template <bool toUpper>
std::string mapUtf8(std::string_view text) {
  const auto asciiMap = [](char c) { return toUpper ? asciiUpperByte(c) : asciiLowerByte(c); };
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
  if (cp < 0x80) return static_cast<char32_t>(asciiUpperByte(static_cast<char>(cp)));
  return lookup(kUpperRuns, cp);
}

char32_t lowerOf(char32_t cp) {
  if (cp < 0x80) return static_cast<char32_t>(asciiLowerByte(static_cast<char>(cp)));
  return lookup(kLowerRuns, cp);
}

std::string upperUtf8(std::string_view text) { return mapUtf8<true>(text); }

std::string lowerUtf8(std::string_view text) { return mapUtf8<false>(text); }

std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiUpperByte(c);
  return out;
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLowerByte(c);
  return out;
}

std::size_t utf8Length(std::string_view text) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Eight bytes below 0x80 are eight characters: runs of ASCII are counted
    // a word at a time (pos is always at the start of a character).
    if (text.size() - pos >= 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + pos, 8);
      if ((word & kHighBits) == 0) {
        count += 8;
        pos += 8;
        continue;
      }
    }
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    std::size_t width = 1;
    if (b >= 0xC0 && b < 0xFE) {
      // Leading one bits of the lead byte give the width (2 .. 6).
      width = b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : b < 0xFC ? 5 : 6;
    }
    ++count;
    pos += std::min(width, text.size() - pos);
  }
  return count;
}

bool utf8Decode(std::string_view text, std::size_t& pos, char32_t& cp) {
  if (pos >= text.size()) return false;
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byteAt(pos);
  const std::size_t left = text.size() - pos;
  std::size_t width = 0;
  char32_t value = 0;
  char32_t minimum = 0;  // smallest value this width may carry (no overlong forms)
  if (lead < 0x80) {
    cp = lead;
    ++pos;
    return true;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    width = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    width = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    width = 4, value = lead & 0x07, minimum = 0x10000;
  }
  bool ok = width != 0 && left >= width;
  for (std::size_t i = 1; ok && i < width; ++i) {
    const unsigned char b = byteAt(pos + i);
    ok = isContinuation(b);
    value = (value << 6) | (b & 0x3F);
  }
  if (ok && value >= minimum && value <= 0x10FFFF) {
    cp = value;
    pos += width;
    return true;
  }
  cp = lead;
  ++pos;
  return false;
}

void utf8Append(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace varno
