/*
 * Holds the tables of property names, kinds, defaults and choices for reports, bands and item
 * kinds, and turns stored property texts into usable values. A read looks first in the object's
 * own list, then in the table for its kind, and ends as an empty text when neither has the key.
 * The typed readers work on that text: fnum for numbers, isTrueProp for flags, rgbOf for colours,
 * and the page, margin and font functions combine them. The tables are constant and shared by the
 * editing lists that build copies out and by the view-returning reads, so both give the same
 * defaults.
 */
#include "reports/design_props.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <locale.h>

#include "base/text.h"
#include "base/unicase.h"
#include "reports/white_space.h"

namespace varno {

namespace {

// One row of the catalogue. Choices are "|"-separated, empty for none.
// Views rather than C strings: readIn compares names for every property
// an item reads, and a view's length is known without a strlen.
struct Row {
  // The views point at string literals, which last for the whole process, so a default handed out
  // by readIn stays valid whatever happens to the design.
  std::string_view name;
  PropKind kind;
  std::string_view defaultValue;
  std::string_view choices;
};

constexpr Row kReport[] = {
    {rprop::kFormat, pkChoice, "A4", "A4|A5|A3|Lettre|Legal"},
    {rprop::kOrientation, pkChoice, "portrait", "portrait|paysage"},
    {rprop::kMarginTop, pkNum, "12", ""},
    {rprop::kMarginBottom, pkNum, "12", ""},
    {rprop::kMarginLeft, pkNum, "15", ""},
    {rprop::kMarginRight, pkNum, "15", ""},
};

// An empty colour default means no fill: rgbOf gives no value for an empty text.
constexpr Row kBand[] = {
    {rprop::kGrows, pkBool, "false", ""},
    {rprop::kBreakBefore, pkBool, "false", ""},
    {rprop::kBackground, pkColor, "", ""},
};

constexpr Row kTexte[] = {
    {rprop::kText, pkText, "Texte", ""},
    {rprop::kFont, pkChoice, "helvetica", "helvetica|times|courier"},
    {rprop::kSize, pkNum, "10", ""},
    {rprop::kBold, pkBool, "false", ""},
    {rprop::kItalic, pkBool, "false", ""},
    {rprop::kUnderline, pkBool, "false", ""},
    {rprop::kAlign, pkChoice, "gauche", "gauche|centre|droite"},
    {rprop::kVertical, pkChoice, "haut", "haut|milieu|bas"},
    {rprop::kWrap, pkBool, "true", ""},
    {rprop::kColour, pkColor, "#000000", ""},
    {rprop::kBackground, pkColor, "", ""},
    {rprop::kBorder, pkColor, "", ""},
    {rprop::kThickness, pkNum, "0.5", ""},
};

// Border and thickness also appear in kTexte, but the border default differs: black here, empty
// there. A default therefore depends on the item's kind, not on the key alone.
constexpr Row kRectangle[] = {
    {rprop::kBorder, pkColor, "#000000", ""},
    {rprop::kThickness, pkNum, "0.5", ""},
    {rprop::kBackground, pkColor, "", ""},
    {rprop::kRadius, pkNum, "0", ""},
};

constexpr Row kLigne[] = {
    {rprop::kColour, pkColor, "#000000", ""},
    {rprop::kThickness, pkNum, "0.5", ""},
    {rprop::kDashed, pkBool, "false", ""},
};

constexpr Row kImage[] = {
    {rprop::kPath, pkText, "", ""},
    {rprop::kMode, pkChoice, "ajuster", "ajuster|etirer|centre"},
};

struct Table {
  const Row* rows;
  size_t count;
};

// N is deduced from the array, so a row added to a table is counted without any other edit.
template <size_t N>
constexpr Table table(const Row (&rows)[N]) {
  return {rows, N};
}

Table itemTable(std::string_view kind) {
  using namespace std::string_view_literals;
  if (kind == "texte"sv) return table(kTexte);
  if (kind == "rectangle"sv) return table(kRectangle);
  if (kind == "ligne"sv) return table(kLigne);
  if (kind == "image"sv) return table(kImage);
  // With a count of 0 the loops in build and readIn never touch the null pointer. An item of
  // another kind thus has no defaults, though its stored properties are still read.
  return {nullptr, 0};
}

std::vector<PropDef> build(Table t) {
  std::vector<PropDef> out;
  out.reserve(t.count);
  for (size_t k = 0; k < t.count; ++k) {
    const Row& r = t.rows[k];
    std::vector<std::string> choices;
    std::string_view rest = r.choices;
    // Cuts one choice per turn: "portrait|paysage" gives "portrait", then "paysage", whose missing
    // bar empties rest and ends the loop. An empty choices text yields an empty list.
    while (!rest.empty()) {
      size_t bar = rest.find('|');
      choices.emplace_back(rest.substr(0, bar));
      rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    }
    out.push_back(prop(std::string(r.name), r.kind, std::string(r.defaultValue), std::move(choices)));
  }
  return out;
}

// getIn against a static table: the same answer without building the list,
// since the report run reads properties for every item it draws.
// A view of the value: of the list's own text or of the table's default.
std::string_view readIn(const PropList& props, Table t, std::string_view key) {
  // A stored value wins even when empty, so a rectangle whose border is stored as "" reads as "",
  // not as the default "#000000".
  for (const auto& [k, v] : props)
    if (std::string_view(k) == key) return v;
  for (size_t i = 0; i < t.count; ++i)
    if (key == t.rows[i].name) return t.rows[i].defaultValue;
  return {};
}

// The number text s (sign, digits with an optional point, exponent;
// underscores only between two digits) without its underscores, or
// nothing when s is not one.
std::optional<std::string> cleanNumber(std::string_view s) {
  std::string out;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) out += s[i++];
  // Digits with underscores between them; returns how many digits.
  auto digits = [&]() -> size_t {
    // The count restarts at each call, so an underscore cannot open the whole part, the fraction
    // or the exponent. "1_000" gives "1000", while "_5" and "1__0" stop at the underscore and are
    // refused by the final length check.
    size_t n = 0;
    while (i < s.size()) {
      if (isAsciiDigit(s[i])) {
        out += s[i++];
        ++n;
      } else if (s[i] == '_' && n > 0 && i + 1 < s.size() && isAsciiDigit(s[i + 1])) {
        ++i;
      } else {
        break;
      }
    }
    return n;
  };
  size_t whole = digits();
  size_t fraction = 0;
  if (i < s.size() && s[i] == '.') {
    out += s[i++];
    fraction = digits();
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, while "." or a lone sign
  // does not.
  if (whole + fraction == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    out += s[i++];
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) out += s[i++];
    // An exponent mark needs digits after it. Without this test "1e" would pass and strtod would
    // quietly read it as 1.
    if (digits() == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  return out;
}

}  // namespace

std::vector<PropDef> reportProps() { return build(table(kReport)); }
std::vector<PropDef> bandProps() { return build(table(kBand)); }
std::vector<PropDef> itemProps(std::string_view kind) { return build(itemTable(kind)); }

std::string getIn(const PropList& props, const std::vector<PropDef>& defs, std::string_view key) {
  for (const auto& [k, v] : props)
    if (k == key) return v;
  for (const PropDef& d : defs)
    if (d.name == key) return d.defaultValue;
  return {};
}

std::string getProp(const ReportDesign& design, std::string_view key) {
  return std::string(readIn(design.props, table(kReport), key));
}
std::string getProp(const ReportBand& band, std::string_view key) { return std::string(propView(band, key)); }
std::string getProp(const ReportItem& item, std::string_view key) { return std::string(propView(item, key)); }
std::string_view propView(const ReportBand& band, std::string_view key) {
  return readIn(band.props, table(kBand), key);
}
std::string_view propView(const ReportItem& item, std::string_view key) {
  return readIn(item.props, itemTable(item.kind), key);
}

// Replacing in place keeps the key's position and its uniqueness, on which the first-match reads
// rely. Either branch may invalidate views obtained earlier from propView, since appending can
// move the stored strings.
void setIn(PropList& props, std::string_view key, std::string value) {
  for (auto& [k, v] : props)
    if (k == key) {
      v = std::move(value);
      return;
    }
  props.emplace_back(std::string(key), std::move(value));
}
void setProp(ReportDesign& design, std::string_view key, std::string value) {
  setIn(design.props, key, std::move(value));
}
void setProp(ReportBand& band, std::string_view key, std::string value) { setIn(band.props, key, std::move(value)); }
void setProp(ReportItem& item, std::string_view key, std::string value) { setIn(item.props, key, std::move(value)); }

bool isTrueProp(std::string_view text) {
  const std::string_view t = trimUnicodeSpace(text);
  // Compared without case and without making a lowered copy: the report
  // run asks this of several properties of every item it draws.
  auto is = [&](std::string_view word) {
    // The lengths must match before the loop indexes word. The words passed in must be lower case,
    // because only the property's text is folded.
    if (t.size() != word.size()) return false;
    for (size_t i = 0; i < t.size(); ++i) {
      const char c = t[i] >= 'A' && t[i] <= 'Z' ? char(t[i] - 'A' + 'a') : t[i];
      if (c != word[i]) return false;
    }
    return true;
  };
  return is("true") || is("1") || is("vrai") || is("oui") || is("yes");
}

double fnum(std::string_view text, double fallback) {
  std::string t(trimUnicodeSpace(text));
  // The comma becomes a point before parsing, so "12,5" reads as 12.5. It is not a thousands
  // separator: "1,234.5" becomes "1.234.5", which has two points and gives the fallback.
  for (char& c : t)
    if (c == ',') c = '.';
  if (t.empty()) return fallback;
  std::string_view body = t;
  bool negative = false;
  // The sign is split off only to recognise the words below. The text t keeps it for cleanNumber,
  // so "-3" still comes out negative, and a lone "-" ends as the fallback.
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  const std::string word = asciiLower(body);
  if (word == "nan")
    return negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
  if (word == "inf") return negative ? -HUGE_VAL : HUGE_VAL;
  std::optional<std::string> clean = cleanNumber(t);
  if (!clean) return fallback;
  // strtod in the C locale: beyond the double range it gives an infinity,
  // below it zero, as reading a float does.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  // No end pointer is needed, as cleanNumber has already accepted the text to its last character.
  return strtod_l(clean->c_str(), nullptr, cLocale);
}

std::optional<pdf::PdfRgb> rgbOf(std::string_view text) {
  std::string_view t = trimUnicodeSpace(text);
  if ((t.size() != 7 && t.size() != 9) || t[0] != '#') return std::nullopt;
  double c[3];
  for (int k = 0; k < 3; ++k) {
    // Digit pairs start at offsets 1, 3 and 5, after the "#". For "#FF8000" the components are
    // 255/255, 128/255 and 0, that is 1, about 0.502 and 0.
    int hi = hexDigit(t[1 + 2 * k]), lo = hexDigit(t[2 + 2 * k]);
    if (hi < 0 || lo < 0) return std::nullopt;
    c[k] = (hi * 16 + lo) / 255.0;
  }
  return pdf::PdfRgb{c[0], c[1], c[2]};
}

std::pair<double, double> pageSize(const ReportDesign& design) {
  const std::string format = asciiLower(getProp(design, rprop::kFormat));
  // A4 is the starting size and stays for a format not named below. Sizes are portrait, width
  // first, so the swap for "paysage" turns 210 by 297 into 297 by 210.
  std::pair<double, double> size{210, 297};
  if (format == "a5")
    size = {148, 210};
  else if (format == "a3")
    size = {297, 420};
  else if (format == "lettre" || format == "letter")
    size = {215.9, 279.4};
  else if (format == "legal")
    size = {215.9, 355.6};
  if (asciiLower(getProp(design, rprop::kOrientation)) == "paysage") std::swap(size.first, size.second);
  return size;
}

// Two defaults meet here: the catalogue's "12" serves a missing key, and the fallback 12 a stored
// text that is not a number. Keep the two equal, here and in the other margins, so that both cases
// give the same page.
double marginTop(const ReportDesign& design) { return fnum(getProp(design, rprop::kMarginTop), 12); }
double marginBottom(const ReportDesign& design) { return fnum(getProp(design, rprop::kMarginBottom), 12); }
double marginLeft(const ReportDesign& design) { return fnum(getProp(design, rprop::kMarginLeft), 15); }
double marginRight(const ReportDesign& design) { return fnum(getProp(design, rprop::kMarginRight), 15); }

double bandWidth(const ReportDesign& design) {
  // The width is taken after orientation: with default margins, A4 gives 210 - 15 - 15 = 180 mm in
  // portrait and 267 mm in "paysage".
  return pageSize(design).first - marginLeft(design) - marginRight(design);
}

int textFont(const ReportItem& item) {
  return pdf::fontOf(propView(item, rprop::kFont), isTrueProp(propView(item, rprop::kBold)),
                     isTrueProp(propView(item, rprop::kItalic)));
}

double textSize(const ReportItem& item) {
  double v = fnum(propView(item, rprop::kSize), 10);
  // Written as v > 3 so that a NaN, for which the comparison is false, also becomes 3. An infinite
  // size passes through.
  return v > 3 ? v : 3;
}

}  // namespace varno
