// UTF-8 helpers shared by the text operations of Drawing (implemented in
// text.cpp) and by the controls that edit text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/text.h"

namespace kbgui {

// Number of characters of s read as UTF-8, counting as one character each
// byte that begins no valid sequence.
std::size_t utf8Length(const std::string& s);

// Decodes s into code points: a byte that begins no valid sequence is the
// character whose code is that byte; a sequence cut short by the end of the
// text is U+FFFD.
std::vector<char32_t> utf8Decode(const std::string& s);

// Appends the UTF-8 form of one code point: the one encoder of base/.
using varno::utf8Append;

}  // namespace kbgui
