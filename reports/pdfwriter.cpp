/*
 * Turns drawing calls into PDF operators, appended as text to the content of the document's last
 * page. Each operation gets that string from currentContent, which is null until addPage has been
 * called, and writes its numbers through num. Text is first converted by winAnsi, and the same
 * bytes then serve for the escaped string and for measuring the underline. text also marks the
 * font in the page's bits, from which the serializer later lists the page's fonts. Colours and
 * widths set for shapes are enclosed in q and Q so that they do not reach later drawing.
 */
#include "reports/pdfwriter.h"

#include <charconv>
#include <cmath>

namespace varno::pdf {

namespace {

#include "reports/pdf_widths.inc"

// In thousandths of the font size, descent negative below the baseline. Each family covers four
// consecutive font indexes, so font / 4 selects its entry.
struct FamilyMetrics {
  int ascent, descent;
};
constexpr FamilyMetrics kFamilies[3] = {{718, -207}, {683, -217}, {629, -157}};

// The order is tied to fontOf: family base 0, 4 or 8, plus 1 for bold and 2 for italic.
constexpr const char* kFontNames[kFontCount] = {
    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique"};

int validFont(int font) { return font >= 0 && font < kFontCount ? font : 0; }

// The code points WinAnsiEncoding places in 128..159, and the spaces it
// shows as the no-break space.
struct AnsiPair {
  uint32_t cp;
  uint8_t code;
};
constexpr AnsiPair kAnsiExtras[] = {{0x0152, 140}, {0x0153, 156}, {0x0160, 138}, {0x0161, 154}, {0x0178, 159},
                                    {0x017D, 142}, {0x017E, 158}, {0x0192, 131}, {0x02C6, 136}, {0x02DC, 152},
                                    {0x2013, 150}, {0x2014, 151}, {0x2018, 145}, {0x2019, 146}, {0x201A, 130},
                                    {0x201C, 147}, {0x201D, 148}, {0x201E, 132}, {0x2020, 134}, {0x2021, 135},
                                    {0x2022, 149}, {0x2026, 133}, {0x2030, 137}, {0x2039, 139}, {0x203A, 155},
                                    {0x20AC, 128}, {0x2122, 153}, {0x2007, 160}, {0x2009, 160}, {0x202F, 160}};

// Codes below 128 and 160 to 255 are the same in both sets: 0xE9 stays 233, while 0x20AC is looked
// up and gives 128. A code point in 128..159 is not in the table and becomes "?".
char ansiOf(uint32_t cp) {
  if (cp < 128 || (cp >= 160 && cp <= 255)) return static_cast<char>(cp);
  for (const AnsiPair& p : kAnsiExtras)
    if (p.cp == cp) return static_cast<char>(p.code);
  return '?';
}

void appendNum(std::string& out, double x) { out += num(x); }

// Appends numbers separated by spaces, then the operator and a line feed.
template <class... D>
void lineOf(std::string& out, const char* op, D... numbers) {
  ((appendNum(out, numbers), out += ' '), ...);
  out += op;
  out += '\n';
}

// The pointer leads into doc.pages, so it must not be kept across addPage, which may move the
// pages.
std::string* currentContent(PdfDoc& doc) { return doc.pages.empty() ? nullptr : &doc.pages.back().content; }

// min as the rectangle rule takes it: b only when it is a number below a.
double minOf(double a, double b) { return a <= b || std::isnan(b) ? a : b; }

}  // namespace

std::shared_ptr<PdfDoc> newPdf(std::string title) {
  auto doc = std::make_shared<PdfDoc>();
  doc->title = std::move(title);
  doc->imageIndex.reserve(32);
  return doc;
}

void addPage(PdfDoc& doc, double width, double height) {
  PdfPage page;
  page.width = width;
  page.height = height;
  doc.pages.push_back(std::move(page));
}

const char* fontName(int font) { return kFontNames[validFont(font)]; }

// "Times" with bold and italic gives 4 + 1 + 2 = 7, "Times-BoldItalic".
int fontOf(std::string_view family, bool bold, bool italic) {
  std::string f(family);
  for (char& c : f)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  int base = 0;
  if (f == "times" || f == "serif" || f == "times-roman")
    base = 4;
  else if (f == "courier" || f == "mono" || f == "monospace")
    base = 8;
  return base + (bold ? 1 : 0) + (italic ? 2 : 0);
}

std::string winAnsi(std::string_view s) {
  std::string out;
  // Enough for the whole result, since each step reads at least one byte and writes exactly one.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<uint8_t>(s[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    int length = 0;
    uint32_t cp = b;
    if ((b & 0xE0) == 0xC0)
      length = 2, cp = b & 0x1F;
    else if ((b & 0xF0) == 0xE0)
      length = 3, cp = b & 0x0F;
    else if ((b & 0xF8) == 0xF0)
      length = 4, cp = b & 0x07;
    else if ((b & 0xFC) == 0xF8)
      length = 5, cp = b & 0x03;
    else if ((b & 0xFE) == 0xFC)
      length = 6, cp = b & 0x01;
    // Bytes 0x80 to 0xBF, 0xFE and 0xFF come here: a lone 0xA9 stays 169, a lone 0x80 becomes "?".
    if (length == 0) {
      // Not a lead byte: taken as its own value.
      out += ansiOf(b);
      ++i;
      continue;
    }
    if (s.size() - i < static_cast<size_t>(length)) {
      out += '?';
      ++i;
      continue;
    }
    // Continuation bytes give their low six bits whatever their high ones.
    for (int k = 1; k < length; ++k) cp = cp << 6 | (static_cast<uint8_t>(s[i + k]) & 0x3F);
    i += static_cast<size_t>(length);
    out += ansiOf(cp);
  }
  return out;
}

double ansiWidth(int font, std::string_view ansi, double size) {
  const int16_t* widths = kGlyphWidths[validFont(font)];
  int64_t sum = 0;
  // char may be signed, so without the cast a code above 127 could index before the table.
  for (char c : ansi) sum += widths[static_cast<uint8_t>(c)];
  return static_cast<double>(sum) * size / 1000;
}

double textWidth(int font, std::string_view utf8, double size) { return ansiWidth(font, winAnsi(utf8), size); }

double ascent(int font, double size) { return size * kFamilies[validFont(font) / 4].ascent / 1000; }

// Dividing by -1000 turns the negative metric into a depth: Helvetica at 12 gives 12 * -207 /
// -1000 = 2.484.
double descent(int font, double size) { return size * kFamilies[validFont(font) / 4].descent / -1000; }

std::string num(double x) {
  constexpr double kLimit = 2147483647.0;
  // NaN and out-of-range values would make the file unreadable.
  if (std::isnan(x)) x = 0;
  // Clamping comes before the integer conversions below, which would be undefined for infinity or
  // huge values.
  if (x > kLimit) x = kLimit;
  if (x < -kLimit) x = -kLimit;
  char buf[32];
  const double a = std::round(x);  // halves away from zero
  // Values this close to an integer are written without decimals: 2.9997 gives "3".
  if (std::fabs(x - a) < 0.0005) {
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(a));  // -0 becomes 0
    return std::string(buf, r.ptr);
  }
  // Three decimals of the exact value, ties to even: x times 1000 is exact
  // in the 64-bit mantissa of long double (53 + 10 bits), and rounding it
  // to an integer in the default mode rounds ties to even.
  const int64_t q = std::llrint(static_cast<long double>(x) * 1000.0L);
  // The sign is written apart from the magnitude, as integer division would lose it: -0.25 gives q
  // = -250, whose quotient by 1000 is 0, and is written "-0.25".
  const uint64_t m = q < 0 ? static_cast<uint64_t>(-q) : static_cast<uint64_t>(q);
  char* p = buf;
  if (q < 0) *p++ = '-';
  p = std::to_chars(p, buf + sizeof buf, m / 1000).ptr;
  unsigned frac = static_cast<unsigned>(m % 1000);
  if (frac != 0) {
    *p++ = '.';
    char digits[3] = {static_cast<char>('0' + frac / 100), static_cast<char>('0' + frac / 10 % 10),
                      static_cast<char>('0' + frac % 10)};
    // Trailing zeros are dropped. The loop stops within the digits because frac is not 0.
    int n = 3;
    while (digits[n - 1] == '0') --n;
    for (int k = 0; k < n; ++k) *p++ = digits[k];
  }
  return std::string(buf, p);
}

std::string color(std::string_view op, const PdfRgb& c) {
  std::string out;
  // op need not end with a null character, so it is copied to a string before being passed as a C
  // string.
  lineOf(out, std::string(op).c_str(), c.r, c.g, c.b);
  return out;
}

// Parentheses and backslashes get a backslash, so "a(b" becomes "(a\(b)". Line ends are written as
// escapes, which keeps the token on one line and a carriage return from being read as a line feed.
std::string pdfString(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out += '(';
  for (char c : bytes) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '(':
      case ')':
      case '\\':
        out += '\\';
        out += c;
        break;
      default: out += c;
    }
  }
  out += ')';
  return out;
}

void text(PdfDoc& doc, int font, double size, double x, double y, std::string_view utf8, const PdfRgb& c,
          bool underline) {
  std::string* out = currentContent(doc);
  if (!out) return;
  font = validFont(font);
  const std::string bytes = winAnsi(utf8);
  // Tested before the font bit is set, so that empty text does not list a font the page does not
  // use.
  if (bytes.empty()) return;
  doc.pages.back().fonts |= static_cast<uint16_t>(1u << font);
  *out += "BT\n";
  *out += color("rg", c);
  *out += "/F";
  *out += std::to_string(font + 1);
  *out += ' ';
  lineOf(*out, "Tf", size);
  lineOf(*out, "Td", x, y);
  *out += pdfString(bytes);
  *out += " Tj\nET\n";
  if (!underline) return;
  const double w = ansiWidth(font, bytes, size);
  double lw = size / 18;
  // At least 0.4 points, which applies up to size 7.2. The negated test also replaces NaN.
  if (!(lw > 0.4)) lw = 0.4;
  const double u = y + size * (-0.12);
  *out += "q\n";
  *out += color("RG", c);
  lineOf(*out, "w", lw);
  *out += num(x) + ' ' + num(u) + " m ";
  lineOf(*out, "l S", x + w, u);
  *out += "Q\n";
}

void rect(PdfDoc& doc, double x, double y, double width, double height, const std::optional<PdfRgb>& stroke,
          const std::optional<PdfRgb>& fill, double lineWidth, double radius) {
  std::string* out = currentContent(doc);
  // Leaving before the q is written keeps q and Q paired.
  if (!out || (!stroke && !fill)) return;
  // At most half the shorter side, so that corners do not overlap: a 40 by 10 box with radius 8
  // gets 5.
  const double r = minOf(radius, minOf(width, height) * 0.5);
  *out += "q\n";
  // Colours and line width must come before the path, since PDF does not allow them between its
  // construction and its painting.
  if (fill) *out += color("rg", *fill);
  if (stroke) {
    *out += color("RG", *stroke);
    lineOf(*out, "w", lineWidth);
  }
  // Zero and negative radii also take this plain form.
  if (r <= 0.01) {
    lineOf(*out, "re", x, y, width, height);
  } else {
    // R and T are the right and top edges; k is the control-point distance at which a Bézier curve
    // comes close to a quarter circle.
    const double R = width + x, T = height + y, k = 0.5523 * r;
    // The outline runs counter-clockwise from the left end of the bottom edge. Each "c" takes two
    // control points and then the end point, where the next edge starts.
    lineOf(*out, "m", x + r, y);
    lineOf(*out, "l", R - r, y);
    lineOf(*out, "c", (R - r) + k, y, R, (y + r) - k, R, y + r);
    lineOf(*out, "l", R, T - r);
    lineOf(*out, "c", R, (T - r) + k, (R - r) + k, T, R - r, T);
    lineOf(*out, "l", x + r, T);
    lineOf(*out, "c", (x + r) - k, T, x, (T - r) + k, x, T - r);
    lineOf(*out, "l", x, y + r);
    lineOf(*out, "c", x, (y + r) - k, (x + r) - k, y, x + r, y);
    *out += "h\n";
  }
  *out += stroke && fill ? "B\n" : fill ? "f\n" : "S\n";
  *out += "Q\n";
}

void line(PdfDoc& doc, double x1, double y1, double x2, double y2, double lineWidth, const PdfRgb& c, bool dashed) {
  std::string* out = currentContent(doc);
  if (!out) return;
  *out += "q\n";
  *out += color("RG", c);
  lineOf(*out, "w", lineWidth);
  // Dashes of 3 with gaps of 2; the closing Q brings back the previous pattern.
  if (dashed) *out += "[3 2] 0 d\n";
  *out += num(x1) + ' ' + num(y1) + " m ";
  lineOf(*out, "l S", x2, y2);
  *out += "Q\n";
}

void clip(PdfDoc& doc, double x, double y, double width, double height) {
  std::string* out = currentContent(doc);
  if (!out) return;
  *out += "q\n";
  // W makes the path the clipping area and n ends it without painting. The q stays open so that
  // the Q from unclip can restore the former area, along with any colour set meanwhile.
  lineOf(*out, "re W n", x, y, width, height);
}

void unclip(PdfDoc& doc) {
  // Goes to the current page, so an addPage since the clip would leave the q open on one page and
  // put a stray Q on the next.
  if (std::string* out = currentContent(doc)) *out += "Q\n";
}

}  // namespace varno::pdf
