// Reading numbers out of texts: the one reader behind every "read as a
// number" of the toolkit (the base valueNum, the Spin's value, the Check
// Box and Radio Button value texts), and the two sets of white space that
// callers strip first.
//
// What counts as a number is decimal notation only: an optional sign,
// digits with an optional fraction (".5" and "5." count), an optional
// exponent ("1e3"). Hexadecimal ("0x10"), "inf", "nan" and a decimal comma
// ("1,5") do not: they are not what a user types in a number field, and a
// text the reader takes must mean the same on every machine (no locale).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"

namespace kbgui {

// s without tab, line feed, vertical tab, form feed, carriage return and
// blank at either end.
using varno::isAsciiBlank;
using varno::stripAsciiBlanks;

// s without the 25 code points of Unicode's White_Space property at either
// end (U+0009-000D, U+0020, U+0085, U+00A0, U+1680, U+2000-200A, U+2028,
// U+2029, U+202F, U+205F, U+3000), read as UTF-8.
std::string_view stripUnicodeSpace(std::string_view s);

// True, with the value, when the whole of s is a decimal number as above.
// A magnitude too large for a double gives an infinity of its sign, one too
// small gives 0: the text is a number all the same.
bool readDecimal(std::string_view s, double& out);

// The strict float reading of the data controls (Table sort, Grid cells):
// true, with the value, when the whole of s is an optional sign, then
// either nan or inf in any letter case, or digits (an underscore right
// after a digit is skipped) with an optional fraction and exponent.
// Nothing is stripped; hexadecimal is refused. Out-of-range magnitudes
// give an infinity or 0, as for readDecimal.
bool readStrictFloat(std::string_view s, double& out);

// True, with the value, when the whole of s is an optional sign followed by
// one or more digits. Values beyond the int64 range saturate at its bounds.
bool readInteger(std::string_view s, std::int64_t& out);

}  // namespace kbgui
