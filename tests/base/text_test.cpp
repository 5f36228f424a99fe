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

}  // namespace
