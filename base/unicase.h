// Unicode simple case mapping. Texts are byte strings holding UTF-8 by
// convention; nothing here rejects a text: bytes that are not well-formed
// UTF-8 go through unchanged. The byte-level helpers it builds on (ASCII
// case, UTF-8 length, decoding and encoding) are those of base/text.h,
// included here for the callers that use both.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/text.h"

namespace varno {

// Simple (one code point for one) Unicode case mappings; a code point without
// a mapping, or outside the Unicode range, is returned as it is. ß, for
// instance, has no simple upper-case form and stays ß.
char32_t upperOf(char32_t cp);
char32_t lowerOf(char32_t cp);

// Every well-formed UTF-8 character mapped with upperOf / lowerOf; any byte
// that does not start a well-formed character is copied as it is.
std::string upperUtf8(std::string_view text);
std::string lowerUtf8(std::string_view text);

}  // namespace varno
