/*
 * Turns a text into Code 39 bars. The constructor and setValueText fold the code to upper case, as
 * the table has no lower-case letters; draw looks up a pattern for each byte, puts the start and
 * stop character around them and scales the row to the control's width. The patterns are collected
 * anew on each draw, so a changed code needs no other update here.
 */
#include "gui/controls/bar_code.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/text.h"
#include "gui/core/numeric.h"

namespace kbgui {

namespace {

struct Code39Row {
  char ch;
  const char* pattern;
};

// The 44 characters of Code 39 in table order, each pattern 5 bars and 4
// spaces, three of the nine wide.
constexpr std::array<Code39Row, 44> kCode39 = {{
    {'0', "NNNWWNWNN"}, {'1', "WNNWNNNNW"}, {'2', "NNWWNNNNW"}, {'3', "WNWWNNNNN"}, {'4', "NNNWWNNNW"},
    {'5', "WNNWWNNNN"}, {'6', "NNWWWNNNN"}, {'7', "NNNWNNWNW"}, {'8', "WNNWNNWNN"}, {'9', "NNWWNNWNN"},
    {'A', "WNNNNWNNW"}, {'B', "NNWNNWNNW"}, {'C', "WNWNNWNNN"}, {'D', "NNNNWWNNW"}, {'E', "WNNNWWNNN"},
    {'F', "NNWNWWNNN"}, {'G', "NNNNNWWNW"}, {'H', "WNNNNWWNN"}, {'I', "NNWNNWWNN"}, {'J', "NNNNWWWNN"},
    {'K', "WNNNNNNWW"}, {'L', "NNWNNNNWW"}, {'M', "WNWNNNNWN"}, {'N', "NNNNWNNWW"}, {'O', "WNNNWNNWN"},
    {'P', "NNWNWNNWN"}, {'Q', "NNNNNNWWW"}, {'R', "WNNNNNWWN"}, {'S', "NNWNNNWWN"}, {'T', "NNNNWNWWN"},
    {'U', "WWNNNNNNW"}, {'V', "NWWNNNNNW"}, {'W', "WWWNNNNNN"}, {'X', "NWNNWNNNW"}, {'Y', "WWNNWNNNN"},
    {'Z', "NWWNWNNNN"}, {'-', "NWNNNNWNW"}, {'.', "WWNNNNWNN"}, {' ', "NWWNNNWNN"}, {'*', "NWNNWNWNN"},
    {'$', "NWNWNWNNN"}, {'/', "NWNWNNNWN"}, {'+', "NWNNNWNWN"}, {'%', "NNNWNWNWN"},
}};

// Null for a byte outside the table, lower-case letters included, so the case must be folded
// before the call.
const char* patternOf(char ch) {
  for (const Code39Row& row : kCode39) {
    if (row.ch == ch) return row.pattern;
  }
  return nullptr;
}

}  // namespace

std::string code39Pattern(char ch) {
  const char* p = patternOf(ch);
  return p ? p : "";
}

BarCode::BarCode(const std::string& text_, bool showText_)
    : Control(std::string()), code(varno::asciiUpper(text_)), showText(showText_) {}

std::shared_ptr<BarCode> newBarCode(const std::string& text, bool showText) {
  return std::make_shared<BarCode>(text, showText);
}

std::string BarCode::typeName() { return "Bar Code"; }
std::string BarCode::valueText() { return code; }
void BarCode::setValueText(const std::string& s) { code = varno::asciiUpper(s); }

Size BarCode::preferredSize(Drawing&, const Theme&) {
  // The 2 counts the start and stop characters: a 3-character code gives 5 * 16 * 1.6 + 20 = 148,
  // from which draw gets a unit of 128 / 79, about 1.6.
  return {(static_cast<double>(code.size()) + 2) * 16 * 1.6 + 20, 90};
}

void BarCode::draw(Drawing& d, const Theme&) {
  const Rect& r = rect;
  d.fillRect(r, backgroundColor ? *backgroundColor : Color{255, 255, 255, 255});

  // The patterns: start, each encodable byte, stop.
  std::vector<const char*> patterns;
  patterns.reserve(code.size() + 2);
  patterns.push_back(kCode39StartStop);
  for (char ch : code) {
    if (const char* p = patternOf(ch)) patterns.push_back(p);
  }
  patterns.push_back(kCode39StartStop);

  // Each character is 3 wide elements of 3 units and 6 narrow ones, plus
  // a one-unit gap after every character but the last.
  const double modules = static_cast<double>(patterns.size()) * 16 - 1;
  const double ch = showText ? d.textHeight() + 4 : 0;
  double u = (r.w - 20) / modules;
  // In a control too narrow for this minimum the bars run past both edges evenly, as x0 centres
  // them. The negated test also catches a NaN.
  if (!(u > 0.5)) u = 0.5;
  const double x0 = r.x + (r.w - modules * u) * 0.5;
  const Color ink = color ? *color : Color{0, 0, 0, 255};
  // 6 stay free above the bars and 6 below; the caption starts at r.h - ch - 4, which leaves 2
  // between it and the bars.
  const double barH = std::max(r.h - 12 - ch, 0.0);

  // A long code draws only the characters that meet the visible area:
  // character j starts 16 u after character j - 1.
  const Rect vis = d.visibleArea();
  const double pitch = 16 * u;
  const std::size_t n = patterns.size();
  // With x0 10, pitch 16 and a view from 100 to 150, characters 4 to 9 are drawn, one to spare on
  // each side. For a view well clear of the bars, last falls below first and the loop does not
  // run.
  const std::int64_t first = std::max<std::int64_t>(0, saturatingInt64(std::floor((vis.x - x0) / pitch)) - 1);
  const std::int64_t last = std::min<std::int64_t>(static_cast<std::int64_t>(n) - 1,
                                                   saturatingInt64(std::ceil((vis.x + vis.w - x0) / pitch)));
  for (std::int64_t j = first; j <= last; ++j) {
    double x = x0 + static_cast<double>(j) * pitch;
    const char* p = patterns[static_cast<std::size_t>(j)];
    for (int k = 0; k < 9; ++k) {
      const double w = p[k] == 'W' ? 3 * u : u;
      // Odd positions are spaces: they paint nothing but still move x on.
      if (k % 2 == 0) d.fillRect({x, r.y + 6, w, barH}, ink);
      x += w;
    }
  }

  if (showText) d.textIn({r.x, r.y + r.h - ch - 4, r.w, ch}, "*" + code + "*", ink, TextAlign::Center, 0);
}

}  // namespace kbgui
