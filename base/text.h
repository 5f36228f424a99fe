// Byte-level text helpers that every layer shares: ASCII case folding and
// comparison, hexadecimal digits, and UTF-8 length, decoding and encoding.
//
// Texts are byte strings holding UTF-8 by convention; nothing here rejects a
// text. The ASCII helpers change only the letters A-Z / a-z, so they never
// break a UTF-8 sequence; comparisons order bytes as unsigned values, as
// std::string does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varno {

// Branch-free (one unsigned compare, then flip the case bit) so that loops
// over whole strings vectorise.
constexpr char asciiLowerChar(char c) {
  const unsigned char b = static_cast<unsigned char>(c);
  return static_cast<char>(b ^ ((static_cast<unsigned char>(b - 'A') < 26u) << 5));
}
constexpr char asciiUpperChar(char c) {
  const unsigned char b = static_cast<unsigned char>(c);
  return static_cast<char>(b ^ ((static_cast<unsigned char>(b - 'a') < 26u) << 5));
}

// Tab, line feed, vertical tab, form feed, carriage return and blank: the
// bytes C's isspace accepts in the C locale.
constexpr bool isAsciiBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
// A-Z or a-z; 0-9.
constexpr bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
// s without those bytes at either end.
std::string_view stripAsciiBlanks(std::string_view s);

// Only the letters A-Z / a-z change; every other byte is copied.
std::string asciiUpper(std::string_view text);
std::string asciiLower(std::string_view text);

// a and b compared with A-Z read as a-z: equal, or -1 / 0 / 1 in the order
// of their folded bytes (a proper prefix comes first).
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
int compareIgnoringAsciiCase(std::string_view a, std::string_view b);
bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix);

// The value of a hexadecimal digit (either case), -1 for any other byte.
constexpr int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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

// A text read from outside (a file name, a key or value from a file another
// user may have written) made safe to put in a message shown on a terminal:
// well-formed UTF-8 characters are kept, but for the controls (below U+0020,
// U+007F and U+0080 .. U+009F), written \n, \r, \t or \xNN (\u{NN} for the
// C1 range), and a backslash, written \\; every byte that starts no
// well-formed character is written \xNN. So the result is one line of valid
// UTF-8 that can neither move the cursor nor send the terminal a command,
// and two different texts never give the same result.
std::string displayableText(std::string_view text);

}  // namespace varno
