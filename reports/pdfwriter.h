// The PDF writer's document and page content.
//
// A document is a list of pages, each with an uncompressed content stream
// of PDF graphics operators that the drawing operations append to (the
// last page is the current one), plus the images the pages draw. Text uses
// the twelve standard Type 1 fonts (index 0..11: Helvetica, Times and
// Courier, each upright, bold, italic and bold italic) in WinAnsiEncoding,
// measured with their AFM widths. Coordinates are points from the
// lower-left corner; callers convert and flip themselves.
//
// Invariants:
// - Every content line is its tokens joined by one space and ended by one
//   line feed; every number is written by `num`, which never writes an
//   exponent, "-0", NaN or a number beyond +-2147483647 (a viewer or
//   qpdf would refuse the file).
// - A page's `fonts` has bit n set exactly when `text` drew with font n on
//   it; `images` lists each image index it draws once, in order of first
//   use.
// - Drawing on a document without pages does nothing; a font index outside
//   0..11 is taken as 0.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace varno::pdf {

struct PdfRgb {
  double r = 0, g = 0, b = 0;  // meant to lie in 0..1, written unchanged
};

// An image as written: 8 bits per component.
struct PdfImage {
  int64_t width = 0, height = 0;  // pixels
  std::string data;               // the whole JPEG file, or the zlib stream of RGB samples
  std::string filter;             // "/DCTDecode" or "/FlateDecode"
  std::string colorSpace;         // "/DeviceGray", "/DeviceRGB" or "/DeviceCMYK"
  std::string decode;             // extra dictionary entry, or empty
  std::string smask;              // zlib stream of the alpha plane, empty when opaque
};

struct PdfPage {
  double width = 0, height = 0;  // points
  std::string content;           // the content stream, uncompressed
  uint16_t fonts = 0;            // bit n: font n used
  std::vector<int64_t> images;   // image indices drawn, first use order
};

struct PdfDoc {
  std::string title;  // UTF-8
  std::vector<PdfPage> pages;
  std::vector<PdfImage> images;
  std::unordered_map<std::string, int64_t> imageIndex;  // path -> index, -1 when it failed
  std::vector<std::string> imageErrors;
};

std::shared_ptr<PdfDoc> newPdf(std::string title);
void addPage(PdfDoc& doc, double width, double height);

constexpr int kFontCount = 12;
// The PDF name of a font index ("Helvetica", "Times-BoldItalic"...).
const char* fontName(int font);
// Times for "times", "serif" and "times-roman", Courier for "courier",
// "mono" and "monospace" (ASCII case ignored), Helvetica otherwise; + 1
// when bold, + 2 when italic.
int fontOf(std::string_view family, bool bold, bool italic);

// UTF-8 to WinAnsiEncoding, one byte per decoded character, "?" for what
// it cannot show. Never fails on malformed input.
std::string winAnsi(std::string_view utf8);
double ansiWidth(int font, std::string_view ansi, double size);
double textWidth(int font, std::string_view utf8, double size);
double ascent(int font, double size);
double descent(int font, double size);  // positive: the depth below the baseline

std::string num(double x);
// One content line: r, g, b and the operator ("rg" fill, "RG" stroke).
std::string color(std::string_view op, const PdfRgb& c);
// A PDF literal string token, parentheses included.
std::string pdfString(std::string_view bytes);

// (x, y) starts the baseline. Not wrapped in q/Q: its fill colour stays.
void text(PdfDoc& doc, int font, double size, double x, double y, std::string_view utf8, const PdfRgb& c,
          bool underline);
// (x, y) is the lower-left corner; nothing without either colour.
void rect(PdfDoc& doc, double x, double y, double width, double height, const std::optional<PdfRgb>& stroke,
          const std::optional<PdfRgb>& fill, double lineWidth, double radius);
void line(PdfDoc& doc, double x1, double y1, double x2, double y2, double lineWidth, const PdfRgb& c, bool dashed);
// Every clip is followed later on the same page by one unclip.
void clip(PdfDoc& doc, double x, double y, double width, double height);
void unclip(PdfDoc& doc);

}  // namespace varno::pdf
