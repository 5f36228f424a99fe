/*
 * Reads a plain decimal in one pass, gathering the digits into an integer and dividing once by a
 * power of ten: "-12,50" becomes 1250 / 100, then -12.5. On refusal out is left untouched.
 */
#include "gui/controls/grid/grid_plain_number.h"

#include <cstdint>

namespace kbgui {

namespace {

// Indexed by the number of decimals, which never exceeds the 15 digits allowed, hence 16 entries.
constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
constexpr int kMaxDigits = 15;  // 10^15 - 1 < 2^53

}  // namespace

bool readPlainDecimal(std::string_view s, double& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::uint64_t mantissa = 0;
  int digits = 0, decimals = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      if (++digits > kMaxDigits) return false;
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
      if (point) ++decimals;
    } else if ((c == '.' || c == ',') && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // Refuses an empty text, a lone sign and a lone point.
  if (digits == 0) return false;
  const double v = static_cast<double>(mantissa) / kPow10[decimals];
  out = negative ? -v : v;
  return true;
}

}  // namespace kbgui
