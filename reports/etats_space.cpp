#include "reports/etats_space.h"

namespace varno {

namespace {

// The code point of the valid UTF-8 sequence that starts at p and its
// length, or length 0 when the bytes there are not one.
struct Decoded {
  uint32_t cp = 0;
  size_t len = 0;
};

Decoded decodeAt(std::string_view s, size_t p) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[p + k]); };
  const unsigned char c = b(0);
  if (c < 0x80) return {c, 1};
  size_t len;
  uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF)
    len = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF)
    len = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4)
    len = 4, cp = c & 0x07;
  else
    return {};
  if (p + len > s.size()) return {};
  for (size_t k = 1; k < len; ++k) {
    if ((b(k) & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  if (len == 3 && cp < 0x800) return {};
  if (len == 4 && cp < 0x10000) return {};
  return {cp, len};
}

// Every white-space code point is encoded in 1 to 3 bytes.
size_t spaceLengthEndingAt(std::string_view s, size_t end) {
  for (size_t len = 1; len <= 3 && len <= end; ++len) {
    Decoded d = decodeAt(s, end - len);
    if (d.len == len) return isUnicodeSpace(d.cp) ? len : 0;
  }
  return 0;
}

}  // namespace

bool isUnicodeSpace(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

std::string_view trimUnicodeSpace(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    Decoded d = decodeAt(text, start);
    if (d.len == 0 || !isUnicodeSpace(d.cp)) break;
    start += d.len;
  }
  size_t end = text.size();
  while (end > start) {
    size_t len = spaceLengthEndingAt(text.substr(0, end), end);
    if (len == 0 || end - len < start) break;
    end -= len;
  }
  return text.substr(start, end - start);
}

}  // namespace varno
