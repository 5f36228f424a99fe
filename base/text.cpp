
/*
 * Folds, compares and trims ASCII text, and reads, writes and escapes UTF-8, keeping no state
 * between calls. The decoder is the strict part: it takes a caller's position and moves it past
 * what it read, so a loop can walk a whole text. The escaping for display is such a loop, choosing
 * an output form from each decoded value. The length count skips the decoder and trusts lead
 * bytes, so on malformed text it can differ from the number of decode steps.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/text.h"

namespace varno {

namespace {

inline bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiUpperChar(c);
  return out;
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLowerChar(c);
  return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // Equal sizes also keep b[i] in range in the loop below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (asciiLowerChar(a[i]) != asciiLowerChar(b[i])) return false;
  return true;
}

int compareIgnoringAsciiCase(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned, since char may be signed: 0xC3 must sort as 195, after every ASCII letter, not as
    // -61.
    const unsigned char x = asciiLowerChar(a[i]), y = asciiLowerChar(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
  // The size test comes first, because substr would shorten a text smaller than the prefix. An
  // empty prefix matches everything.
  return prefix.size() <= text.size() && equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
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
      // memcpy because text.data() + pos may not be aligned for a 64-bit read.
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
    // The clamp keeps pos from passing the end, which would make the unsigned text.size() - pos
    // wrap. A final lone 0xE2 has width 3 but advances by 1.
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
    // Leads 0xC0 and 0xC1 could only carry values below 0x80, so they keep width 0 and fail, as do
    // stray continuation bytes and leads above 0xF4.
    width = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    width = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    width = 4, value = lead & 0x07, minimum = 0x10000;
  }
  // Checking the remaining length first keeps byteAt within the text.
  bool ok = width != 0 && left >= width;
  for (std::size_t i = 1; ok && i < width; ++i) {
    const unsigned char b = byteAt(pos + i);
    ok = isContinuation(b);
    // Each following byte adds six bits: C3 A9 gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
    value = (value << 6) | (b & 0x3F);
  }
  // Refuses E0 80 80 (value 0, below 0x800) and F4 90 80 80 (0x110000).
  if (ok && value >= minimum && value <= 0x10FFFF) {
    cp = value;
    pos += width;
    return true;
  }
  cp = lead;
  // A single byte, so that a well-formed character right after a truncated one is still found.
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
    // U+1F600 becomes F0 9F 98 80.
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string displayableText(std::string_view text) {
  static const char digits[] = "0123456789ABCDEF";
  auto hexByte = [](std::string& out, unsigned value) {
    out += digits[(value >> 4) & 0xF];
    out += digits[value & 0xF];
  };
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    char32_t cp = 0;
    bool wellFormed = utf8Decode(text, pos, cp);
    if (wellFormed && cp >= 0xD800 && cp <= 0xDFFF) {  // no character: its bytes one by one
      wellFormed = false;
      // utf8Decode accepted the surrogate and moved three bytes. Stepping back makes the next two
      // bytes fail on their own, so ED A0 80 gives \xED\xA0\x80.
      pos = start + 1;
    }
    if (!wellFormed) {
      out += "\\x";
      hexByte(out, static_cast<unsigned char>(text[start]));
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\\') {
      out += "\\\\";
    } else if (cp < 0x20 || cp == 0x7F) {
      out += "\\x";
      hexByte(out, cp);
    } else if (cp >= 0x80 && cp <= 0x9F) {
      // Its own form keeps U+0085 apart from a stray byte 0x85, written \x85.
      out += "\\u{";
      hexByte(out, cp);
      out += '}';
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

std::string_view stripAsciiBlanks(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && isAsciiBlank(s[b])) ++b;
  while (e > b && isAsciiBlank(s[e - 1])) --e;
  // A view into the caller's characters, valid only as long as they are; all blanks give an empty
  // one.
  return s.substr(b, e - b);
}

}  // namespace varno
