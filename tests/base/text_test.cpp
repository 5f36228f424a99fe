// The shared byte-level text helpers: ASCII folding leaves every other byte
// alone, comparisons order folded bytes as unsigned values (as std::string
// does), and hexadecimal digits in either case.
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Text, AsciiCaseTouchesOnlyLetters) {
  EXPECT_EQ(varno::asciiLower("AbZ-é@[`{É"), "abz-é@[`{É");
  EXPECT_EQ(varno::asciiUpper("abz-é@[`{é"), "ABZ-é@[`{é");
  EXPECT_EQ(varno::asciiLowerChar('\xC3'), '\xC3');
}

TEST(Text, ComparisonsIgnoreAsciiCase) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {
      {"Nom", "nOM", 0},     {"abc", "ABD", -1}, {"b", "A", 1},
      {"ab", "AB c", -1},    {"", "", 0},        {"z", "\xC3\xA9", -1},  // bytes above 0x7F come after ASCII
      {"Zèbre", "zèbre", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(varno::compareIgnoringAsciiCase(c.a, c.b), c.order);
    EXPECT_EQ(varno::compareIgnoringAsciiCase(c.b, c.a), -c.order);
    EXPECT_EQ(varno::equalsIgnoringAsciiCase(c.a, c.b), c.order == 0);
  }
  EXPECT_TRUE(varno::startsWithIgnoringAsciiCase("Paris", "pA"));
  EXPECT_TRUE(varno::startsWithIgnoringAsciiCase("Paris", ""));
  EXPECT_FALSE(varno::startsWithIgnoringAsciiCase("Pa", "par"));
}

TEST(Text, HexDigits) {
  const std::string digits = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(varno::hexDigit(digits[i]), i);
    EXPECT_EQ(varno::hexDigit(varno::asciiUpperChar(digits[i])), i);
  }
  for (char c : std::string("gG/:@`x \xC3")) EXPECT_EQ(varno::hexDigit(c), -1);
}

TEST(Text, DisplayableTextIsOneLineOfValidUtf8) {
  struct Case {
    std::string in;
    const char* out;
  };
  const Case cases[] = {
      {"rapport été.pdf", "rapport été.pdf"},
      {"a\nsauvegarde OK: b", "a\\nsauvegarde OK: b"},
      {"\x1b]0;titre\x07\x1b[2J", "\\x1B]0;titre\\x07\\x1B[2J"},
      {"tab\there\r", "tab\\there\\r"},
      {"\\x41", "\\\\x41"},  // a backslash is escaped, so no text looks like another's escape
      {"\xC2\x9B"
       "31m",
       "\\u{9B}31m"},                       // C1 control sequence introducer
      {"\xFF\xC3", "\\xFF\\xC3"},           // invalid bytes, cut sequence
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},  // a surrogate is no character
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x7f", "\\x7F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(varno::displayableText(c.in), c.out);
  }
}

}  // namespace
