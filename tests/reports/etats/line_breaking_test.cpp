// Line breaking: paragraphs, blanks, word cutting, and the running-sum
// breaker checked against measuring every candidate on random texts.
#include "reports/etats/line_breaking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/random.h"
#include "reports/pdfwriter.h"

namespace varno {
namespace {

using Lines = std::vector<std::string>;
constexpr int kCourier = 8;  // every glyph 600 units: 6 points a character at size 10

TEST(LayoutLines, Table) {
  struct Case {
    const char* text;
    bool wrap;
    double width;  // points, Courier 10: 6 points a character
    Lines want;
  };
  const Case cases[] = {
      {"", false, 100, {""}},
      {"", true, 100, {""}},
      {"a\n\nb", true, 100, {"a", "", "b"}},
      {"a\n", false, 100, {"a", ""}},
      {"a\rb", false, 100, {"a\rb"}},
      {"aaaaaaaaaaaaaaaaaaaaaaa", false, 30, {"aaaaaaaaaaaaaaaaaaaaaaa"}},
      {"a  b   c", true, 48, {"a  b   c"}},                  // fits whole: blanks kept
      {"aaa bbb ccc", true, 42, {"aaa bbb", "ccc"}},         // blank at the break dropped
      {"aaa  bbb", true, 30, {"aaa ", "bbb"}},               // second blank stays on the line
      {"   aa bb", true, 30, {"aa bb"}},                     // leading blanks dropped
      {"aa  bb cc", true, 42, {"aa  bb", "cc"}},             // doubled blank inside a line
      {"abcdefghij k", true, 24, {"abcd", "efgh", "ij k"}},  // the rest joins the next word
      {"x", true, 1, {"x"}},                                 // one character too wide stays whole
      {"xy", true, 1, {"x", "y"}},                           // each piece takes one character
      {"ab c", true, 12, {"ab", "c"}},
      {"a\tb c", true, 18, {"a\tb", "c"}},  // tabs are no break
      {"ééééé", true, 18, {"ééé", "éé"}},   // never inside a character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(layoutLines(c.text, kCourier, c.wrap, 10, c.width), c.want) << c.text;
    EXPECT_EQ(layoutLinesByMeasure(c.text, kCourier, c.wrap, 10, c.width), c.want) << c.text;
  }
}

TEST(LayoutLines, NarrowFirstCharacterOfWideWord) {
  // Helvetica: "W" (944) alone is wider than 8 points at size 10.
  EXPECT_EQ(layoutLines("WiWi", 0, true, 10, 8), (Lines{"W", "i", "W", "i"}));
}

TEST(LayoutLines, AvailableWidth) {
  EXPECT_DOUBLE_EQ(availableWidthPt(100), 100 * 72 / 25.4 - 2);
  EXPECT_EQ(availableWidthPt(0.5), 1);
  EXPECT_EQ(availableWidthPt(-3), 1);
  EXPECT_EQ(availableWidthPt(std::nan("")), 1);
}

// Random texts from a small alphabet that makes every rule matter: blanks,
// line feeds, wide and narrow glyphs, multi-byte characters, and (in half
// of the rounds) stray and truncated UTF-8 bytes, lead bytes before blanks.
TEST(LayoutLines, SameLinesAsMeasuringEveryCandidate) {
  const std::vector<std::string> valid = {
      " ", " ", " ", "a", "i", "W", "m", "\n", "é", "€", "\xF0\x9F\x98\x80", "\t", "\xE2\x80\xAF"};
  const std::vector<std::string> broken = {"\xC3", "\xE2\x82", "\x80", "\xFF", "\xF8\x80\x80\x80\x80", "\xC3 "};
  RandomState rng = RandomState::seeded(51);
  for (int round = 0; round < 3000; ++round) {
    const bool malformed = round % 2 == 1;
    std::string text;
    const uint64_t n = rng.next() % 60;
    for (uint64_t k = 0; k < n; ++k) {
      if (malformed && rng.next() % 5 == 0)
        text += broken[rng.next() % broken.size()];
      else
        text += valid[rng.next() % valid.size()];
    }
    const int font = static_cast<int>(rng.next() % 12);
    const double size = 3 + static_cast<double>(rng.next() % 300) / 10;
    const double width = 1 + static_cast<double>(rng.next() % 2000) / 10;
    ASSERT_EQ(layoutLines(text, font, true, size, width), layoutLinesByMeasure(text, font, true, size, width))
        << "round " << round << " font " << font << " size " << size << " width " << width;
  }
}

TEST(LayoutLines, NotANumberWidthAlike) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const char* text : {"abc def", "abcdefgh", ""})
    EXPECT_EQ(layoutLines(text, 0, true, 10, nan), layoutLinesByMeasure(text, 0, true, 10, nan)) << text;
}

}  // namespace
}  // namespace varno
