/*
 * Compares the text that the PDF drawing calls produce with exact expected strings, from the
 * bottom up: number formatting, font choice and widths, WinAnsi conversion and string escaping,
 * then whole drawing operators. The later tests lean on the earlier rules, since the coordinates
 * in page content show the three-decimal rounding and the underline ends show the width tables.
 * Drawing calls append to the content of a document's last page, so a page has to be added first.
 * The text test also checks the bit mask of fonts used that each page keeps beside its content.
 */
#include "reports/pdfwriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include "tests/reports/pdf_colors.h"

namespace varno::pdf {
namespace {

using testing::kBlack;

// Runs one drawing callback on a fresh page and returns just what it appended. The parameter is a
// plain function pointer, so the lambdas passed in cannot capture anything.
std::string contentOf(void (*draw)(PdfDoc&)) {
  auto doc = newPdf("");
  addPage(*doc, 595.276, 841.89);
  draw(*doc);
  return doc->pages.back().content;
}

// At most three decimals are kept, trailing zeros and a negative zero's sign are dropped, NaN
// becomes 0, and huge values stop at plus or minus 2147483647. PDF syntax has no exponent form,
// infinity or NaN, so none may reach the output. 0.0625 and 0.1875 are exact in binary and thus
// true ties: they go to the even digit, 62.5 thousandths to 0.062 and 187.5 to 0.188.
TEST(PdfWriter, Numbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, const char*> cases[] = {{2.0004, "2"},
                                                  {-0.0004, "0"},
                                                  {0.1234, "0.123"},
                                                  {12.34567, "12.346"},
                                                  {100.0005, "100.001"},
                                                  {0.0005, "0.001"},
                                                  {595.2755905511812, "595.276"},
                                                  {841.8897637795276, "841.89"},
                                                  {2.5, "2.5"},
                                                  {1.9996, "2"},
                                                  {-1.25, "-1.25"},
                                                  {-0.0, "0"},
                                                  {-7, "-7"},
                                                  {0.0625, "0.062"},
                                                  {0.1875, "0.188"},
                                                  {nan, "0"},
                                                  {1e300, "2147483647"},
                                                  {-1e300, "-2147483647"},
                                                  {inf, "2147483647"},
                                                  {-inf, "-2147483647"},
                                                  {2147483647.4, "2147483647"},
                                                  {-123456.7894, "-123456.789"}};
  for (const auto& [x, want] : cases) EXPECT_EQ(num(x), want) << x;
}

// A font index is the family (0 Helvetica, 4 Times, 8 Courier) plus 1 for bold and 2 for italic,
// so bold italic Monospace is 8 + 3 = 11. Family names match in any case, and an empty one gives
// Helvetica.
TEST(PdfWriter, FontsAndWidths) {
  EXPECT_EQ(fontOf("Arial", true, false), 1);
  EXPECT_EQ(fontOf("SERIF", false, true), 6);
  EXPECT_EQ(fontOf("Monospace", true, true), 11);
  EXPECT_EQ(fontOf("", false, false), 0);
  EXPECT_EQ(fontOf("Times-Roman", false, false), 4);
  // Widths are thousandths of the font size: A and B are 667 each, so 1334 * 10 / 1000 = 13.34.
  // The "é" below is two UTF-8 bytes but counts as one character, 600 * 12 / 1000 = 7.2.
  EXPECT_DOUBLE_EQ(textWidth(0, "AB", 10), 13.34);
  EXPECT_DOUBLE_EQ(textWidth(8, "é", 12), 7.2);
  EXPECT_DOUBLE_EQ(textWidth(3, "", 12), 0);
  EXPECT_DOUBLE_EQ(ascent(4, 10), 6.83);
  EXPECT_DOUBLE_EQ(descent(8, 10), 1.57);
  EXPECT_DOUBLE_EQ(descent(0, 10), 2.07);
  // The checking rows: code, then Helvetica, Helvetica-Bold, Times-Roman,
  // Times-Bold, Times-Italic, Times-BoldItalic; Courier is 600 throughout.
  const int rows[][7] = {{32, 278, 278, 250, 250, 250, 250},       {48, 556, 556, 500, 500, 500, 500},
                         {64, 1015, 975, 921, 930, 920, 832},      {65, 667, 722, 722, 722, 611, 667},
                         {97, 556, 556, 444, 500, 500, 500},       {128, 556, 556, 500, 500, 500, 500},
                         {133, 1000, 1000, 1000, 1000, 889, 1000}, {178, 278, 278, 250, 250, 250, 250},
                         {233, 556, 556, 444, 444, 444, 444}};
  // Maps the six width columns to font indexes. The slanted Helveticas, 2 and 3, have no column
  // because they are compared with 0 and 1 below.
  const int fonts[6] = {0, 1, 4, 5, 6, 7};
  for (const auto& row : rows) {
    const std::string code(1, static_cast<char>(row[0]));
    for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(ansiWidth(fonts[k], code, 1000), row[k + 1]) << row[0];
    EXPECT_DOUBLE_EQ(ansiWidth(2, code, 1000), ansiWidth(0, code, 1000));  // oblique = upright
    EXPECT_DOUBLE_EQ(ansiWidth(3, code, 1000), ansiWidth(1, code, 1000));
    for (int f = 8; f < 12; ++f) EXPECT_DOUBLE_EQ(ansiWidth(f, code, 1000), 600);
  }
  // Control codes take no width, while unassigned codes and the superscript digits 179 and 185
  // take the width of a space, 278 in Helvetica and 250 in Times.
  for (int c : {0, 31, 127, 129, 141, 143, 144, 157, 179, 185}) {
    const std::string code(1, static_cast<char>(c));
    EXPECT_DOUBLE_EQ(ansiWidth(0, code, 1000), c < 32 ? 0 : 278) << c;
    EXPECT_DOUBLE_EQ(ansiWidth(4, code, 1000), c < 32 ? 0 : 250) << c;
  }
}

TEST(PdfWriter, WinAnsiAndStrings) {
  const std::pair<std::string, std::string> cases[] = {
      {"é€", "\xE9\x80"},
      {"日本", "??"},                        // CJK ideographs
      {"abc\xC3", "abc?"},                   // cut sequence at the end
      {"x\xE2\x82", "x??"},                  // cut: "?" and a one-byte step
      {"a\xA9z", "a\xA9z"},                  // stray continuation byte kept
      {"\x85", "?"},                         // stray 0x85 has no WinAnsi place
      {"\xC1\xA1", "a"},                     // over-long form
      {"\xC3\x29", "\xE9"},                  // continuation taken whatever its high bits
      {"\xF8\x88\x80\x80\x80z", "?z"},       // 5-byte lead
      {"\xE2\x82x", "?"},                    // continuation taken whatever its high bits
      {"\xFC\x80\x80\x80\x82\xA9", "\xA9"},  // 6-byte lead, over-long U+00A9
      {"Œœ’…\xE2\x80\xAF", "\x8C\x9C\x92\x85\xA0"},
      {"\xFF\xFE", "\xFF\xFE"},
      {"\xC2\x85", "?"}};
  // Decoding joins the low six bits of each following byte without checking its high bits: C3 29
  // gives 3 * 64 + 0x29 = 0xE9, and E2 82 followed by "x" swallows the "x" and gives U+20B8, which
  // WinAnsi lacks, hence one "?".
  for (const auto& [in, want] : cases) EXPECT_EQ(winAnsi(in), want) << in;
  // Parentheses and the backslash are escaped because they delimit a PDF string. Line ends are
  // escaped too, since a reader turns a raw carriage return into a line feed; the tab and the high
  // byte pass unchanged.
  EXPECT_EQ(pdfString("a(b)c\\d\te\nf\rg\xE9"), "(a\\(b\\)c\\\\d\te\\nf\\rg\xE9)");
  EXPECT_EQ(color("RG", {1, 0.5, 0.25}), "1 0.5 0.25 RG\n");
}

TEST(PdfWriter, TextLines) {
  auto doc = newPdf("");
  addPage(*doc, 595.276, 841.89);
  // The underline runs from 42.52 to 59.74 because the four characters measure 556 + 333 + 500 +
  // 333 = 1722 thousandths, 17.22 points at size 10. It lies 0.12 of the size below the baseline,
  // at 798.8.
  text(*doc, 0, 10, 42.52, 800, "é(x)", kBlack, true);
  EXPECT_EQ(doc->pages[0].content,
            "BT\n0 0 0 rg\n/F1 10 Tf\n42.52 800 Td\n(\xE9\\(x\\)) Tj\nET\n"
            "q\n0 0 0 RG\n0.556 w\n42.52 798.8 m 59.74 798.8 l S\nQ\n");
  EXPECT_EQ(doc->pages[0].fonts, 1);
  // Nothing for an empty text, and the font is not marked.
  text(*doc, 5, 10, 0, 0, "", kBlack, true);
  EXPECT_EQ(doc->pages[0].fonts, 1);
  // Underline width: size / 18, at least 0.4; 2.4 points below at size 20.
  doc->pages[0].content.clear();
  text(*doc, 8, 20, 0, 100, "a", {1, 0, 0}, true);
  EXPECT_NE(doc->pages[0].content.find("\n1.111 w\n0 97.6 m 12 97.6 l S\n"), std::string::npos);
  doc->pages[0].content.clear();
  text(*doc, 8, 6, 0, 0, "a", kBlack, true);
  EXPECT_NE(doc->pages[0].content.find("\n0.4 w\n"), std::string::npos);
  // Bit n marks font n, which the content names /F(n+1). Clearing the content leaves the mask
  // alone, so font 0 from the first call is still set beside font 8.
  EXPECT_EQ(doc->pages[0].fonts, 1 | 1 << 8);
}

TEST(PdfWriter, ShapesAndClips) {
  EXPECT_EQ(contentOf([](PdfDoc& d) { rect(d, 1, 2, 4, 10, std::nullopt, std::nullopt, 1, 3); }), "");
  // A radius as small as 0.01 gives a plain rectangle instead of curves. The closing operator
  // follows the colours given: S for stroke, f for fill, B for both.
  EXPECT_EQ(contentOf([](PdfDoc& d) {
              rect(d, 1, 2, 3, 4, PdfRgb{1, 0, 0}, std::nullopt, 0.5, 0.01);
            }),
            "q\n1 0 0 RG\n0.5 w\n1 2 3 4 re\nS\nQ\n");
  EXPECT_EQ(contentOf([](PdfDoc& d) {
              rect(d, 1, 2, 3, 4, std::nullopt, PdfRgb{0, 1, 0}, 0.5, 0);
            }),
            "q\n0 1 0 rg\n1 2 3 4 re\nf\nQ\n");
  // Radius 3 on a 4 x 10 box: r = 2, k = 1.1046.
  EXPECT_EQ(contentOf([](PdfDoc& d) {
              // The radius is cut to half the shorter side, min(3, 4 / 2) = 2, and k is 0.5523
              // times that. The control points follow from it: 2 + 1.1046 prints as 3.105 and 2 -
              // 1.1046 as 0.895.
              rect(d, 0, 0, 4, 10, PdfRgb{0, 0, 0}, PdfRgb{1, 1, 1}, 1, 3);
            }),
            "q\n1 1 1 rg\n0 0 0 RG\n1 w\n2 0 m\n2 0 l\n3.105 0 4 0.895 4 2 c\n4 8 l\n4 9.105 3.105 10 2 10 c\n"
            "2 10 l\n0.895 10 0 9.105 0 8 c\n0 2 l\n0 0.895 0.895 0 2 0 c\nh\nB\nQ\n");
  // A radius that is not a number leaves the half side.
  EXPECT_NE(contentOf([](PdfDoc& d) {
              rect(d, 0, 0, 4, 10, PdfRgb{}, std::nullopt, 1, std::numeric_limits<double>::quiet_NaN());
            }).find("2 0 m\n"),
            std::string::npos);
  EXPECT_EQ(contentOf([](PdfDoc& d) {
              line(d, 1, 2, 3, 4, 0.5, PdfRgb{0, 0, 1}, true);
            }),
            "q\n0 0 1 RG\n0.5 w\n[3 2] 0 d\n1 2 m 3 4 l S\nQ\n");
  EXPECT_EQ(contentOf([](PdfDoc& d) {
              line(d, 1, 2, 3, 4, 0.5, PdfRgb{0, 0, 1}, false);
            }),
            "q\n0 0 1 RG\n0.5 w\n1 2 m 3 4 l S\nQ\n");
  EXPECT_EQ(contentOf([](PdfDoc& d) {
              // Clipping opens a saved graphics state with q and leaves it open; only the matching
              // unclip writes the Q, so the two calls must be paired around what they enclose.
              clip(d, 10, 20, 30, 40);
              unclip(d);
            }),
            "q\n10 20 30 40 re W n\nQ\n");
  // Without a page, drawing does nothing.
  auto doc = newPdf("");
  text(*doc, 0, 10, 0, 0, "x", kBlack, true);
  rect(*doc, 0, 0, 1, 1, kBlack, kBlack, 1, 0);
  line(*doc, 0, 0, 1, 1, 1, kBlack, false);
  clip(*doc, 0, 0, 1, 1);
  unclip(*doc);
  EXPECT_TRUE(doc->pages.empty());
}

}  // namespace
}  // namespace varno::pdf
