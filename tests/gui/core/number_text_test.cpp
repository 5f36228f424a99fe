// The number reader behind every "read as a number" of the toolkit, and
// its two strip sets.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gui/core/number_text.h"

namespace kbgui {
namespace {

// The whole text must be consumed: a sign, digits on at least one side of the point, and an
// exponent only if it has digits. Out-of-range magnitudes still count as numbers, so 1e999 reads
// as infinity and 1e-999 as 0.
TEST(NumberText, WhatCountsAsADecimalNumber) {
  struct Case {
    const char* text;
    bool isNumber;
    // Compared only when isNumber is true; the 0 in refused rows is filler.
    double value;
  };
  const Case cases[] = {
      {"5", true, 5},
      {"+5", true, 5},
      {"-5", true, -5},
      {"2.5", true, 2.5},
      {".5", true, 0.5},
      {"5.", true, 5},
      {"1e3", true, 1000},
      {"1E-2", true, 0.01},
      {"-1.5e+2", true, -150},
      {"1e999", true, INFINITY},
      {"-1e999", true, -INFINITY},
      {"1e-999", true, 0},
      // Not numbers: forms strtod alone would take, and a decimal comma.
      {"0x10", false, 0},
      {"0x3", false, 0},
      {"inf", false, 0},
      {"-inf", false, 0},
      {"nan", false, 0},
      {"infinity", false, 0},
      {"1,5", false, 0},
      {"", false, 0},
      {"+", false, 0},
      {".", false, 0},
      {"e3", false, 0},
      {"1e", false, 0},
      {"1e+", false, 0},
      {" 5", false, 0},
      {"5 ", false, 0},
      {"5a", false, 0},
      {"--5", false, 0},
      {"1.2.3", false, 0},
  };
  for (const Case& c : cases) {
    // No row expects -42, so a reader that returns true without storing a value fails below.
    double v = -42;
    EXPECT_EQ(readDecimal(c.text, v), c.isNumber) << c.text;
    if (c.isNumber) {
      // Exact comparison, without tolerance: "1E-2" must give the same double as the literal 0.01.
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// One past either limit is still an integer and clamps: 9223372036854775808 gives hi,
// -9223372036854775809 gives lo. Unlike readDecimal, a point or an exponent is refused even when
// the value is whole, as in "1.0" and "1e3".
TEST(NumberText, IntegersSaturateInsteadOfWrapping) {
  constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t hi = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* text;
    bool isInteger;
    std::int64_t value;
  };
  const Case cases[] = {
      {"0", true, 0},
      {"+7", true, 7},
      {"-7", true, -7},
      {"9223372036854775807", true, hi},
      {"9223372036854775808", true, hi},
      {"99999999999999999999999999", true, hi},
      {"-9223372036854775808", true, lo},
      {"-9223372036854775809", true, lo},
      {"-99999999999999999999999999", true, lo},
      {"", false, 0},
      {"-", false, 0},
      {"1.0", false, 0},
      {"1e3", false, 0},
      {"0x3", false, 0},
      {"3 ", false, 0},
  };
  for (const Case& c : cases) {
    std::int64_t v = -42;
    EXPECT_EQ(readInteger(c.text, v), c.isInteger) << c.text;
    if (c.isInteger) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(NumberText, TheTwoStripSets) {
  // The six ASCII blanks, and nothing else, for the base valueNum.
  EXPECT_EQ(stripAsciiBlanks(" \t\n\v\f\r5 \r\n"), "5");
  // The no-break space U+00A0 must survive here. The literal is split because a hex escape takes
  // every hex digit that follows, so the 5 would join \xA0.
  EXPECT_EQ(stripAsciiBlanks("\xC2\xA0"
                             "5"),
            "\xC2\xA0"
            "5");
  EXPECT_EQ(stripAsciiBlanks("   "), "");
  // The 25 White_Space code points for the controls' texts.
  const char* const spaces[] = {
      "\t",           "\n",           "\v",           "\f",           "\r",           " ",
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
      "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
      "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
      "\xE3\x80\x80"};
  ASSERT_EQ(std::size(spaces), 25u);
  for (const char* s : spaces) {
    // One space before and two after, so stripping must repeat at the end and remove multi-byte
    // sequences whole.
    const std::string padded = std::string(s) + "7" + s + s;
    EXPECT_EQ(stripUnicodeSpace(padded), "7") << padded;
  }
  // Not white space: the zero-width space, a lone 0x85 or 0xA0 byte, a
  // cut sequence; inner blanks stay.
  EXPECT_EQ(stripUnicodeSpace("\xE2\x80\x8B"
                              "7"),
            "\xE2\x80\x8B"
            "7");
  EXPECT_EQ(stripUnicodeSpace("\x85"
                              "7\xA0"),
            "\x85"
            "7\xA0");
  // E2 80 begins many of the spaces above, such as E2 80 80, so a match needs all three bytes.
  EXPECT_EQ(stripUnicodeSpace("7\xE2\x80"), "7\xE2\x80");
  EXPECT_EQ(stripUnicodeSpace(" 1 2 "), "1 2");
  EXPECT_EQ(stripUnicodeSpace("\xE3\x80\x80"), "");
}

}  // namespace
}  // namespace kbgui
