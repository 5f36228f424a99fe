#include "reports/white_space.h"

#include "base/unicase.h"

namespace varno {

namespace {

// The white-space character that ends text[0, end), by its byte length
// (1 to 3: every white-space code point is that short), or 0 when none.
size_t spaceEndingAt(std::string_view text, size_t end) {
  const std::string_view head = text.substr(0, end);
  for (size_t len = 1; len <= 3 && len <= end; ++len) {
    size_t pos = end - len;
    char32_t cp = 0;
    if (utf8Decode(head, pos, cp) && pos == end) return isUnicodeSpace(cp) ? len : 0;
  }
  return 0;
}

}  // namespace

bool isUnicodeSpace(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::string_view trimUnicodeSpace(std::string_view text) {
  // Most texts begin and end with an ASCII character other than a space:
  // nothing to trim (a longer white-space character never ends in an
  // ASCII byte).
  auto plain = [](char c) { return static_cast<unsigned char>(c) < 0x80 && !isUnicodeSpace(uint32_t(c)); };
  if (text.empty() || (plain(text.front()) && plain(text.back()))) return text;
  size_t start = 0;
  for (;;) {
    size_t pos = start;
    char32_t cp = 0;
    if (!utf8Decode(text, pos, cp) || !isUnicodeSpace(cp)) break;
    start = pos;
  }
  size_t end = text.size();
  while (end > start) {
    const size_t len = spaceEndingAt(text, end);
    if (len == 0 || end - len < start) break;
    end -= len;
  }
  return text.substr(start, end - start);
}

}  // namespace varno
