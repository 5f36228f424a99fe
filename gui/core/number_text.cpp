#include "gui/core/number_text.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <limits>
#include <locale.h>

#include "base/text.h"

namespace kbgui {

namespace {

bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point of the well-formed UTF-8 sequence of `len` bytes at p, or
// U+FFFF (not white space) for anything else.
char32_t decode(std::string_view s, std::size_t p, std::size_t len) {
  if (p + len > s.size()) return 0xFFFF;
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[p + k]); };
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0xFFFF;
  }
  switch (len) {
    case 1: return b(0);
    case 2: return char32_t(b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    case 3: return char32_t(b(0) & 0x0F) << 12 | char32_t(b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    default: return 0xFFFF;
  }
}

// Length of the white-space sequence starting at p, 0 when there is none.
// Every White_Space code point takes 1 to 3 bytes.
std::size_t spaceAt(std::string_view s, std::size_t p) {
  for (std::size_t len = 1; len <= 3; ++len) {
    const char32_t c = decode(s, p, len);
    const std::size_t need = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    if (c != 0xFFFF && need == len && isWhiteSpace(c)) return len;
  }
  return 0;
}

// Length of the white-space sequence ending just before `end`, 0 when none.
std::size_t spaceBefore(std::string_view s, std::size_t end) {
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    if (spaceAt(s, end - len) == len) return len;
  }
  return 0;
}

locale_t cLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

}  // namespace

std::string_view stripUnicodeSpace(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e) {
    const std::size_t n = spaceAt(s.substr(0, e), b);
    if (n == 0) break;
    b += n;
  }
  while (e > b) {
    const std::size_t n = spaceBefore(s.substr(0, e), e);
    if (n == 0 || e - n < b) break;
    e -= n;
  }
  return s.substr(b, e - b);
}

bool readDecimal(std::string_view s, double& out) {
  // The grammar first: strtod alone would also take "0x10", "inf", "nan"
  // and leading blanks.
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && varno::isAsciiDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && varno::isAsciiDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < s.size() && varno::isAsciiDigit(s[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != s.size()) return false;
  // The C locale: the decimal point is "." whatever the program set.
  const std::string text(s);
  out = strtod_l(text.c_str(), nullptr, cLocale());
  return true;
}

namespace {

bool equalsFoldedWord(std::string_view s, std::string_view lowerWord) {
  if (s.size() != lowerWord.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = (s[i] >= 'A' && s[i] <= 'Z') ? char(s[i] - 'A' + 'a') : s[i];
    if (c != lowerWord[i]) return false;
  }
  return true;
}

// Skips a run of digits in which an underscore may follow a digit; counts
// the digits and the underscores.
void skipDigits(std::string_view s, std::size_t& i, std::size_t& digits, std::size_t& unders) {
  while (i < s.size()) {
    if (varno::isAsciiDigit(s[i])) {
      ++i, ++digits;
    } else if (s[i] == '_' && i > 0 && varno::isAsciiDigit(s[i - 1])) {
      ++i, ++unders;
    } else {
      break;
    }
  }
}

}  // namespace

bool readStrictFloat(std::string_view s, double& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const std::string_view rest = s.substr(i);
  if (equalsFoldedWord(rest, "nan")) {
    out = std::numeric_limits<double>::quiet_NaN();  // one NaN, whatever the sign
    return true;
  }
  if (equalsFoldedWord(rest, "inf")) {
    out = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  // The grammar first, so that the conversion below only ever sees decimal
  // notation.
  std::size_t digits = 0, unders = 0;
  skipDigits(s, i, digits, unders);
  if (i < s.size() && s[i] == '.') {
    ++i;
    skipDigits(s, i, digits, unders);
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t expDigits = 0;
    skipDigits(s, i, expDigits, unders);
    if (expDigits == 0) return false;
  }
  if (i != s.size()) return false;
  // from_chars is locale-free and fast (sorts parse every cell); it takes
  // no "+" and no "_", and leaves out-of-range values to strtod, which
  // gives the infinity or 0 of the C locale.
  std::string cleaned;
  std::string_view digitsText = s.substr(s[0] == '+' ? 1 : 0);
  if (unders) {
    cleaned.reserve(digitsText.size());
    for (char c : digitsText) {
      if (c != '_') cleaned += c;
    }
    digitsText = cleaned;
  }
  const auto r =
      std::from_chars(digitsText.data(), digitsText.data() + digitsText.size(), out, std::chars_format::general);
  if (r.ec == std::errc() && r.ptr == digitsText.data() + digitsText.size()) return true;
  const std::string text(digitsText);
  out = strtod_l(text.c_str(), nullptr, cLocale());
  return true;
}

bool readInteger(std::string_view s, std::int64_t& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return false;
  // Accumulated toward the sign so that INT64_MIN itself is reachable.
  constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t hi = std::numeric_limits<std::int64_t>::max();
  std::int64_t v = 0;
  bool saturated = false;
  for (; i < s.size(); ++i) {
    if (!varno::isAsciiDigit(s[i])) return false;
    if (saturated) continue;
    const int d = s[i] - '0';
    if (negative) {
      if (v < (lo + d) / 10) {
        v = lo;
        saturated = true;
      } else {
        v = v * 10 - d;
      }
    } else {
      if (v > (hi - d) / 10) {
        v = hi;
        saturated = true;
      } else {
        v = v * 10 + d;
      }
    }
  }
  out = v;
  return true;
}

}  // namespace kbgui
