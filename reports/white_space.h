// Unicode white space as report property values and report texts trim it:
// the 25 code points U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000. One set for
// every reader of the reports, so that a value trimmed in one place is
// trimmed alike in the others.
#pragma once

#include <cstdint>
#include <string_view>

namespace varno {

bool isUnicodeSpace(uint32_t cp);
// The text without the white-space code points at either end. Bytes that
// are not valid UTF-8 are never white space.
std::string_view trimUnicodeSpace(std::string_view text);

}  // namespace varno
