/*
 * Reads the small text formats inside SVG: attributes, number lists, transforms and colours, plus
 * the 2D matrix arithmetic they need. parseAttrs gives a map with lower-case names, on which fnum
 * and svgSize look up values; numbers does the scanning for both and for parseTransform. The
 * readers are lenient: text that cannot be used is skipped or replaced by a default instead of
 * raising an error. Apart from the colour table, built on first use, nothing is kept between
 * calls.
 */
#include "media/svg_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/text.h"

namespace varno::media {

// Codes 9 to 13 are tab, line feed, vertical tab, form feed and carriage return. Unlike isspace,
// the test does not depend on the locale.
bool isSvgSpace(char ch) { return ch == ' ' || (ch >= 9 && ch <= 13); }

// The result is a view into the caller's text and must not outlive it.
std::string_view trimSvgSpace(std::string_view s) {
  while (!s.empty() && isSvgSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSvgSpace(s.back())) s.remove_suffix(1);
  return s;
}

namespace {

// A decimal number spelling the whole text (from_chars grammar, with an
// optional leading "+"): the double, or false.
bool svgWholeNumber(std::string_view t, double& out) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty() || t.front() == '+') return false;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out, std::chars_format::general);
  // Trailing text makes the whole piece fail, so "12px" is refused here; numbers cuts units off
  // before calling.
  if (end != t.data() + t.size()) return false;
  if (ec == std::errc::result_out_of_range) {
    // Keep what strtod would give (infinity or 0) rather than refuse.
    out = std::strtod(std::string(t).c_str(), nullptr);
    return true;
  }
  return ec == std::errc();
}

bool svgDigit(char c) { return c >= '0' && c <= '9'; }

struct NamedColor {
  const char* name;
  int r, g, b;
};

// Names are in lower case because parseColor lowers its text before the lookup; an entry with a
// capital would never match.
constexpr NamedColor kSvgNamedColors[] = {
    {"aqua", 0, 255, 255},
    {"beige", 245, 245, 220},
    {"black", 0, 0, 0},
    {"blue", 0, 0, 255},
    {"brown", 165, 42, 42},
    {"chocolate", 210, 105, 30},
    {"coral", 255, 127, 80},
    {"crimson", 220, 20, 60},
    {"cyan", 0, 255, 255},
    {"darkblue", 0, 0, 139},
    {"darkgray", 169, 169, 169},
    {"darkgreen", 0, 100, 0},
    {"darkgrey", 169, 169, 169},
    {"darkorange", 255, 140, 0},
    {"darkred", 139, 0, 0},
    {"darkslategray", 47, 79, 79},
    {"deepskyblue", 0, 191, 255},
    {"dimgray", 105, 105, 105},
    {"dodgerblue", 30, 144, 255},
    {"firebrick", 178, 34, 34},
    {"forestgreen", 34, 139, 34},
    {"fuchsia", 255, 0, 255},
    {"gold", 255, 215, 0},
    {"goldenrod", 218, 165, 32},
    {"gray", 128, 128, 128},
    {"green", 0, 128, 0},
    {"grey", 128, 128, 128},
    {"hotpink", 255, 105, 180},
    {"indigo", 75, 0, 130},
    {"ivory", 255, 255, 240},
    {"khaki", 240, 230, 140},
    {"lavender", 230, 230, 250},
    {"lightblue", 173, 216, 230},
    {"lightgray", 211, 211, 211},
    {"lightgreen", 144, 238, 144},
    {"lightgrey", 211, 211, 211},
    {"lightyellow", 255, 255, 224},
    {"lime", 0, 255, 0},
    {"limegreen", 50, 205, 50},
    {"magenta", 255, 0, 255},
    {"maroon", 128, 0, 0},
    {"midnightblue", 25, 25, 112},
    {"mintcream", 245, 255, 250},
    {"navy", 0, 0, 128},
    {"olive", 128, 128, 0},
    {"orange", 255, 165, 0},
    {"orangered", 255, 69, 0},
    {"orchid", 218, 112, 214},
    {"peru", 205, 133, 63},
    {"pink", 255, 192, 203},
    {"plum", 221, 160, 221},
    {"purple", 128, 0, 128},
    {"red", 255, 0, 0},
    {"royalblue", 65, 105, 225},
    {"salmon", 250, 128, 114},
    {"sandybrown", 244, 164, 96},
    {"seagreen", 46, 139, 87},
    {"sienna", 160, 82, 45},
    {"silver", 192, 192, 192},
    {"skyblue", 135, 206, 235},
    {"slategray", 112, 128, 144},
    {"snow", 255, 250, 250},
    {"steelblue", 70, 130, 180},
    {"tan", 210, 180, 140},
    {"teal", 0, 128, 128},
    {"turquoise", 64, 224, 208},
    {"violet", 238, 130, 238},
    {"wheat", 245, 222, 179},
    {"white", 255, 255, 255},
    {"whitesmoke", 245, 245, 245},
    {"yellow", 255, 255, 0},
    {"yellowgreen", 154, 205, 50},
};
// Catches a row lost or added by accident; change the count along with the table.
static_assert(std::size(kSvgNamedColors) == 72);

// Built once, on the first call, which the language makes safe between threads. It is never freed,
// so it stays usable while the program shuts down. Keys and values point into the constant array
// and need no copies.
const std::unordered_map<std::string_view, const NamedColor*>& svgColorTable() {
  static const auto* table = [] {
    auto* t = new std::unordered_map<std::string_view, const NamedColor*>;
    for (const NamedColor& c : kSvgNamedColors) (*t)[c.name] = &c;
    return t;
  }();
  return *table;
}

}  // namespace

// Cuts the drawing out of surrounding text, from the first opening to the last closing tag, so
// nested svg elements stay whole. Gives an empty string when there is no opening tag.
std::string extractSvg(std::string_view text) {
  const size_t start = text.find("<svg");
  if (start == std::string_view::npos) return "";
  const size_t end = text.rfind("</svg>");
  // With no closing tag after the opening one, the text counts as cut short: the rest is kept and
  // the tag added.
  if (end == std::string_view::npos || end < start) return std::string(text.substr(start)) + "</svg>";
  // 6 is the length of "</svg>", which belongs to the result.
  return std::string(text.substr(start, end + 6 - start));
}

// Takes the inside of a tag after its name. Names are lowered, so viewBox must be looked up as
// "viewbox". A repeated name keeps its last value, and a name without "=" is dropped.
SvgAttrs parseAttrs(std::string_view t) {
  SvgAttrs attrs;
  size_t i = 0;
  const size_t n = t.size();
  while (i < n) {
    while (i < n && isSvgSpace(t[i])) ++i;
    const size_t nameStart = i;
    while (i < n && !isSvgSpace(t[i]) && t[i] != '/' && t[i] != '=' && t[i] != '>') ++i;
    const std::string_view name = t.substr(nameStart, i - nameStart);
    while (i < n && isSvgSpace(t[i])) ++i;
    if (i < n && t[i] == '=') {
      ++i;
      while (i < n && isSvgSpace(t[i])) ++i;
      std::string_view value;
      if (i < n && (t[i] == '"' || t[i] == '\'')) {
        const char q = t[i++];
        const size_t close = t.find(q, i);
        // A quote that is never closed takes the rest of the text as its value.
        const size_t stop = close == std::string_view::npos ? n : close;
        value = t.substr(i, stop - i);
        i = close == std::string_view::npos ? n : close + 1;
      } else {
        const size_t vs = i;
        while (i < n && !isSvgSpace(t[i])) ++i;
        value = t.substr(vs, i - vs);
      }
      attrs[asciiLower(name)] = std::string(value);
    } else if (name.empty() && i < n) {
      ++i;  // a "/" or ">" where a name would be
    }
  }
  // Merged after the scan, so style declarations win over plain attributes wherever they stand in
  // the tag.
  auto style = attrs.find("style");
  if (style != attrs.end()) {
    // Copied because the loop writes to the map while reading this text; a declaration named
    // "style" would otherwise overwrite it midway.
    const std::string decls = style->second;
    size_t p = 0;
    // p ends at size + 1 after the last piece, which is what stops the loop;
    // "fill:red;stroke:blue" gives two pieces.
    while (p <= decls.size()) {
      size_t semi = decls.find(';', p);
      if (semi == std::string::npos) semi = decls.size();
      const std::string_view piece = std::string_view(decls).substr(p, semi - p);
      // Splitting at the first colon leaves later colons inside the value.
      const size_t colon = piece.find(':');
      if (colon != std::string_view::npos)
        attrs[asciiLower(trimSvgSpace(piece.substr(0, colon)))] = std::string(trimSvgSpace(piece.substr(colon + 1)));
      p = semi + 1;
    }
  }
  return attrs;
}

// Collects the numbers of a text in order and passes over everything else, so commas, spaces and
// units all separate: "10px,20" gives 10 and 20, and "1-2" gives 1 and -2.
std::vector<double> numbers(std::string_view t) {
  std::vector<double> out;
  size_t i = 0;
  const size_t n = t.size();
  while (i < n) {
    const char c = t[i];
    size_t j;
    if (c == '+' || c == '-')
      j = i + 1;
    else if (svgDigit(c) || c == '.')
      j = i;
    else {
      ++i;
      continue;
    }
    // Digits are tracked apart from the dot so that a lone sign or "." adds no number.
    bool dot = false, digits = false;
    while (j < n && (svgDigit(t[j]) || (t[j] == '.' && !dot))) {
      if (t[j] == '.')
        dot = true;
      else
        digits = true;
      ++j;
    }
    // The exponent is taken once a digit is known to follow. In "2em" the e stays outside and the
    // result is 2.
    if (digits && j < n && (t[j] == 'e' || t[j] == 'E')) {
      size_t k = j + 1;
      if (k < n && (t[k] == '+' || t[k] == '-')) ++k;
      if (k < n && svgDigit(t[k])) {
        while (k < n && svgDigit(t[k])) ++k;
        j = k;
      }
    }
    double v = 0;
    if (digits && svgWholeNumber(t.substr(i, j - i), v)) out.push_back(v);
    i = std::max(j, i + 1);
  }
  return out;
}

// The attribute's first number, with any unit ignored: "50px" gives 50. The default covers both a
// missing attribute and one without a number. The name must be given in lower case.
double fnum(const SvgAttrs& attrs, const std::string& name, double def) {
  auto it = attrs.find(name);
  if (it == attrs.end()) return def;
  std::vector<double> v = numbers(it->second);
  return v.empty() ? def : v[0];
}

// The size declared by the first svg tag, with 0 for a side that is unknown; renderSvg then puts
// its own default there.
std::pair<double, double> svgSize(std::string_view svg) {
  const size_t start = svg.find("<svg");
  if (start == std::string_view::npos) return {0, 0};
  const size_t close = svg.find('>', start + 4);
  const std::string_view attrText =
      close == std::string_view::npos ? std::string_view() : svg.substr(start + 4, close - start - 4);
  const SvgAttrs attrs = parseAttrs(attrText);
  double w = fnum(attrs, "width", 0), h = fnum(attrs, "height", 0);
  auto vb = attrs.find("viewbox");
  if (vb != attrs.end()) {
    std::vector<double> v = numbers(vb->second);
    if (v.size() == 4) {
      // The box's third and fourth numbers fill in a side that read 0: viewBox "0 0 50 25" alone
      // gives 50 by 25.
      if (w == 0) w = v[2];
      if (h == 0) h = v[3];
    }
  }
  return {w, h};
}

Affine identity() { return Affine{}; }

// Applying the product equals applying n first and then m, so the order of the arguments matters.
Affine mul(const Affine& m, const Affine& n) {
  return Affine{m.a * n.a + m.c * n.b, m.b * n.a + m.d * n.b,       m.a * n.c + m.c * n.d,
                m.b * n.c + m.d * n.d, m.a * n.e + m.c * n.f + m.e, m.b * n.e + m.d * n.f + m.f};
}

std::pair<double, double> apply(const Affine& m, double x, double y) {
  return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
}

// Square root of the area factor, a single average scale for uneven stretches: 2 by 8 gives 4. The
// absolute value keeps mirrored drawings valid.
double scaleFactor(const Affine& m) { return std::sqrt(std::fabs(m.a * m.d - m.b * m.c)); }

// Multiplies the functions from left to right, so the last one written acts first:
// "translate(10,0) scale(2)" moves x = 1 to 12. Reading stops at a missing bracket and keeps what
// was built so far.
Affine parseTransform(std::string_view t) {
  Affine result = identity();
  size_t p = 0;
  while (p < t.size()) {
    const size_t open = t.find('(', p);
    if (open == std::string_view::npos) break;
    const size_t close = t.find(')', open);
    if (close == std::string_view::npos) break;
    std::string_view name = t.substr(p, open - p);
    while (!name.empty() && (isSvgSpace(name.front()) || name.front() == ',')) name.remove_prefix(1);
    while (!name.empty() && (isSvgSpace(name.back()) || name.back() == ',')) name.remove_suffix(1);
    const std::string fn = asciiLower(name);
    const std::vector<double> v = numbers(t.substr(open + 1, close - open - 1));
    // Missing arguments take the default of their function.
    auto at = [&](size_t i, double def) { return i < v.size() ? v[i] : def; };
    constexpr double kPi = 3.141592653589793;
    Affine m;
    if (fn == "translate") {
      m = {1, 0, 0, 1, at(0, 0), at(1, 0)};
    } else if (fn == "scale") {
      const double sx = at(0, 1);
      // One argument scales both axes: the y factor falls back to sx.
      m = {sx, 0, 0, at(1, sx), 0, 0};
    } else if (fn == "rotate") {
      const double th = (at(0, 0) * kPi) / 180;
      const double cs = std::cos(th), sn = std::sin(th);
      if (v.size() >= 3) {
        const double cx = v[1], cy = v[2];
        // Rotation about (cx, cy) folded into one matrix; the last two terms keep the centre in
        // place. For 90 degrees about (10, 0) they are 10 and -10, and (10, 0) maps to itself.
        m = {cs, sn, -sn, cs, cx - cx * cs + cy * sn, cy - cx * sn - cy * cs};
      } else {
        m = {cs, sn, -sn, cs, 0, 0};
      }
    } else if (fn == "matrix") {
      if (v.size() >= 6) m = {v[0], v[1], v[2], v[3], v[4], v[5]};
    } else if (fn == "skewx") {
      m = {1, 0, std::tan((at(0, 0) * kPi) / 180), 1, 0, 0};
    } else if (fn == "skewy") {
      m = {1, std::tan((at(0, 0) * kPi) / 180), 0, 1, 0, 0};
    }
    result = mul(result, m);
    p = close + 1;
  }
  return result;
}

// The flag says whether to paint at all: false means empty, "none" or "transparent". Text that is
// not understood still gives true, with black.
std::pair<bool, ColorF> parseColor(std::string_view text, ColorF current) {
  const std::string t = asciiLower(trimSvgSpace(text));
  const ColorF black = rgb(0, 0, 0, 1.0);
  if (t.empty() || t == "none" || t == "transparent") return {false, ColorF{}};
  if (t == "currentcolor") return {true, current};
  if (t[0] == '#') {
    const std::string_view h = std::string_view(t).substr(1);
    int v[3];
    if (h.size() == 3) {
      for (int k = 0; k < 3; ++k) {
        const int d = hexDigit(h[size_t(k)]);
        if (d < 0) return {true, black};
        // Multiplying by 17 doubles the digit, as f becomes ff: "#f80" gives 255, 136, 0.
        v[k] = d * 17;
      }
    } else if (h.size() >= 6) {
      for (int k = 0; k < 3; ++k) {
        const int hi = hexDigit(h[size_t(2 * k)]), lo = hexDigit(h[size_t(2 * k + 1)]);
        if (hi < 0 || lo < 0) return {true, black};
        v[k] = hi * 16 + lo;
      }
    } else {
      return {true, black};
    }
    return {true, rgb(v[0], v[1], v[2], 1.0)};
  }
  // The prefix also matches "rgba(", whose fourth value is the alpha.
  if (t.starts_with("rgb")) {
    const size_t open = t.find('(');
    const size_t start = open == std::string::npos ? 0 : open + 1;
    const size_t lastClose = t.rfind(')');
    // Without a closing bracket after the opening one the range is empty, so the length below
    // cannot wrap round.
    const size_t end = lastClose != std::string::npos && lastClose >= start ? lastClose : start;
    const std::string_view args = std::string_view(t).substr(start, end - start);
    std::vector<double> vals;
    size_t p = 0;
    while (true) {
      size_t comma = args.find(',', p);
      const size_t stop = comma == std::string_view::npos ? args.size() : comma;
      std::string_view piece = trimSvgSpace(args.substr(p, stop - p));
      bool percent = false;
      if (!piece.empty() && piece.back() == '%') {
        piece.remove_suffix(1);
        percent = true;
      }
      double x = 0;
      // A piece that is not a number counts as 0, which keeps the later values in their places.
      if (!svgWholeNumber(piece, x)) x = 0;
      if (percent) x *= 2.55;
      vals.push_back(x);
      if (comma == std::string_view::npos) break;
      p = comma + 1;
    }
    while (vals.size() < 3) vals.push_back(0);
    // Alpha is opaque unless a fourth value is given.
    const double alpha = vals.size() >= 4 ? vals[3] : 1.0;
    return {true, rgb(satInt(vals[0]), satInt(vals[1]), satInt(vals[2]), alpha)};
  }
  const auto& table = svgColorTable();
  auto it = table.find(t);
  if (it != table.end()) return {true, rgb(it->second->r, it->second->g, it->second->b, 1.0)};
  // An unknown name paints black rather than nothing.
  return {true, black};
}

}  // namespace varno::media
