// Unicode simple case mapping and the small UTF-8 helpers that text handling
// shares. Texts are byte strings holding UTF-8 by convention; nothing here
// rejects a text: bytes that are not well-formed UTF-8 go through unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

// Only the letters A-Z / a-z change; every other byte is copied.
std::string asciiUpper(std::string_view text);
std::string asciiLower(std::string_view text);

// Number of characters counted from lead bytes alone, without checking the
// bytes that follow: a byte below 0x80 is one character of one byte; a lead
// byte 110xxxxx, 1110xxxx, 11110xxx, 111110xx or 1111110x starts a character
// of 2, 3, 4, 5 or 6 bytes (fewer when the text ends first); any other byte
// counts as one character of one byte. Equals the number of code points on
// well-formed UTF-8.
std::size_t utf8Length(std::string_view text);

// Decodes the character at text[pos] into cp and moves pos past it. Accepts
// the shortest encodings of 0 .. U+10FFFF, surrogates included (so that a
// text built from any code point reads back the same). On anything else it
// stores the byte's value in cp, moves pos on by one byte and returns false.
// At or past the end it returns false and leaves pos alone.
bool utf8Decode(std::string_view text, std::size_t& pos, char32_t& cp);

// Appends the UTF-8 encoding of cp (1 to 4 bytes; surrogates are encoded like
// any other code point). A value above U+10FFFF appends U+FFFD instead.
void utf8Append(std::string& out, char32_t cp);

}  // namespace varno
