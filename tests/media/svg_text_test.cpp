// The SVG reader's text pieces and path data: tables of inputs and what
// they must give.
#include <gtest/gtest.h>

#include <cmath>

#include "media/svg_path.h"
#include "media/svg_text.h"

namespace varno::media {
namespace {

// Feeds short literal SVG fragments and path strings to the reader's helpers and compares the
// results with values worked out by hand. The tests go from cutting the svg element out of a text
// and reading its size, through attributes, numbers, transforms and colours, to the outlines made
// from path data. Most of them loop over a table, and the input is added to the failure message so
// that a broken row can be found. They share no state and can run in any order.
TEST(SvgText, ExtractAndSize) {
  EXPECT_EQ(extractSvg("Voici : <svg a='1'><g/></svg> fin."), "<svg a='1'><g/></svg>");
  EXPECT_EQ(extractSvg("<svg><g>"), "<svg><g></svg>");
  // The piece kept runs from the first opening tag to the last closing one, so two elements keep
  // the text between them. With no closing tag after the opening one, as in the rows before and
  // after this, one is appended.
  EXPECT_EQ(extractSvg("<svg>1</svg> et <svg>2</svg>!"), "<svg>1</svg> et <svg>2</svg>");
  EXPECT_EQ(extractSvg("</svg> puis <svg>x"), "<svg>x</svg>");
  EXPECT_EQ(extractSvg("<SVG></SVG>"), "");
  // Each dimension falls back to the viewBox on its own: width 200 with a viewBox 50 high gives
  // 200 by 50, not 200 by 100. A viewBox of three numbers gives nothing, and units are dropped, so
  // 10cm reads as 10.
  struct Case {
    const char* svg;
    double w, h;
  } cases[] = {
      {"<svg width='200' viewBox='0 0 100 50'>", 200, 50},
      {"<svg viewBox='0 0 100 50'>", 100, 50},
      {"<svg viewBox='0 0 100'>", 0, 0},
      {"<svg width='100%' height='10cm'>", 100, 10},
      {"<svg width='7'", 0, 0},  // no ">": no attributes
      {"texte", 0, 0},
  };
  for (const Case& c : cases) {
    auto [w, h] = svgSize(c.svg);
    EXPECT_EQ(w, c.w) << c.svg;
    EXPECT_EQ(h, c.h) << c.svg;
  }
}

TEST(SvgText, Attributes) {
  // One string holds the quoting variants: a bare value, spaces around the equals sign, the other
  // kind of quote inside a value, and a missing end quote, whose value runs to the end. Names are
  // lowered, and a name without a value gets no entry.
  SvgAttrs a = parseAttrs("x=1 Fill='a b' flag y = '2' t=\"it's\" u='x\"y' open='rest");
  EXPECT_EQ(a.at("x"), "1");
  EXPECT_EQ(a.at("fill"), "a b");
  EXPECT_EQ(a.at("y"), "2");
  EXPECT_EQ(a.at("t"), "it's");
  EXPECT_EQ(a.at("u"), "x\"y");
  EXPECT_EQ(a.at("open"), "rest");
  EXPECT_EQ(a.count("flag"), 0u);
  // A style declaration wins over the attribute of the same name, blue over red. Spaces around its
  // name and value are trimmed, and a piece without a colon is dropped.
  SvgAttrs s = parseAttrs("fill='red' style='fill: blue; stroke :green;bad' /");
  EXPECT_EQ(s.at("fill"), "blue");
  EXPECT_EQ(s.at("stroke"), "green");
  EXPECT_EQ(s.count("bad"), 0u);
  EXPECT_EQ(parseAttrs("a=/>").at("a"), "/>");  // a bare value keeps "/" and ">"
  EXPECT_TRUE(parseAttrs("/ > =").size() <= 1);
}

TEST(SvgText, Numbers) {
  // A sign or second point starts a new number, so 10-5 gives 10 and -5, and 1.5.5 gives 1.5 and
  // 0.5. An exponent without digits is dropped, and so is a sign with no digit right after it.
  struct Case {
    const char* text;
    std::vector<double> want;
  } cases[] = {
      {"1e5", {100000}}, {"1e", {1}},   {"2e-3x", {0.002}}, {"- 5", {5}},          {".5", {0.5}},
      {"10px", {10}},    {"50%", {50}}, {"10-5", {10, -5}}, {"1.5.5", {1.5, 0.5}}, {"1,2 3", {1, 2, 3}},
      {"+.", {}},        {"-", {}},     {"1e+", {1}},       {"3E+2", {300}},       {"1e400", {INFINITY}},
  };
  for (const Case& c : cases) EXPECT_EQ(numbers(c.text), c.want) << c.text;
}

TEST(SvgText, Transforms) {
  // The rightmost transform acts first: (1,1) is scaled to (2,2), then moved to (12,22); the other
  // order would give (22,42). An unknown name, an unclosed bracket or a matrix short of six
  // numbers leaves the point as it was, and later transforms still apply.
  struct Case {
    const char* text;
    double x, y;  // where (px, py) goes
    double px, py;
  } cases[] = {
      {"translate(10,20) scale(2)", 12, 22, 1, 1},
      {"rotate(90 10 10)", 10, 20, 20, 10},
      {"scale(2", 1, 1, 1, 1},
      {"foo(3) translate(5)", 6, 1, 1, 1},
      {"matrix(1 2 3 4 5 6)", 1 + 3 + 5, 2 + 4 + 6, 1, 1},
      {"matrix(1 2 3)", 1, 1, 1, 1},
      {"skewX(45)", 2, 1, 1, 1},
      {"SKEWY(45)", 1, 2, 1, 1},
      {"scale(2, 3)", 2, 3, 1, 1},
  };
  for (const Case& c : cases) {
    auto [x, y] = apply(parseTransform(c.text), c.px, c.py);
    EXPECT_NEAR(x, c.x, 1e-9) << c.text;
    EXPECT_NEAR(y, c.y, 1e-9) << c.text;
  }
  // The factor is the square root of 2 × 8, where a plain mean would give 5.
  EXPECT_DOUBLE_EQ(scaleFactor(parseTransform("scale(2, 8)")), 4);
}

TEST(SvgText, Colors) {
  // Adding 0.5 before the cast rounds to the nearest step. Nothing is clamped here, so the 300 of
  // the last row shows that parseColor lets a channel pass 1.
  auto bytes = [](std::pair<bool, ColorF> r) {
    return std::vector<int>{r.first, int(r.second.r * 255 + 0.5f), int(r.second.g * 255 + 0.5f),
                            int(r.second.b * 255 + 0.5f), int(r.second.a * 100 + 0.5f)};
  };
  // Three different non-zero channels, so that currentColor cannot be confused with the black
  // given for unreadable colours.
  const ColorF cur = rgb(1, 2, 3, 1);
  struct Case {
    const char* text;
    std::vector<int> want;  // found, r, g, b, alpha × 100
  } cases[] = {
      {" #FFF ", {1, 255, 255, 255, 100}},
      {"#12", {1, 0, 0, 0, 100}},
      {"#aabbcc80", {1, 170, 187, 204, 100}},
      {"#fa0", {1, 255, 170, 0, 100}},
      {"#ggg", {1, 0, 0, 0, 100}},
      {"RGBA(255, 0, 0, 0.5)", {1, 255, 0, 0, 50}},
      {"rgb(1,2)", {1, 1, 2, 0, 100}},
      {"rgb(1 2 3)", {1, 0, 0, 0, 100}},
      {"none", {0, 0, 0, 0, 0}},
      {"transparent", {0, 0, 0, 0, 0}},
      {"", {0, 0, 0, 0, 0}},
      {"currentColor", {1, 1, 2, 3, 100}},
      {"green", {1, 0, 128, 0, 100}},
      {"lime", {1, 0, 255, 0, 100}},
      {"DarkGrey", {1, 169, 169, 169, 100}},
      {"dimgrey", {1, 0, 0, 0, 100}},
      {"url(#g)", {1, 0, 0, 0, 100}},
      {"rgb(300,0,0)", {1, 300, 0, 0, 100}},
  };
  for (const Case& c : cases) EXPECT_EQ(bytes(parseColor(c.text, cur)), c.want) << c.text;
  // 100 × 2.55 is 254.99999999999997 before the truncation.
  EXPECT_EQ(parseColor("rgb(100%,0%,0%)", cur).second.r, 254.0f / 255.0f);
  // All 72 names are known (an unknown name would be black too, so check
  // that every non-black name gives something other than black).
  int known = 0;
  for (const char* n :
       {"aqua",          "beige",       "blue",      "brown",      "chocolate", "coral",        "crimson",
        "cyan",          "darkblue",    "darkgray",  "darkgreen",  "darkgrey",  "darkorange",   "darkred",
        "darkslategray", "deepskyblue", "dimgray",   "dodgerblue", "firebrick", "forestgreen",  "fuchsia",
        "gold",          "goldenrod",   "gray",      "green",      "grey",      "hotpink",      "indigo",
        "ivory",         "khaki",       "lavender",  "lightblue",  "lightgray", "lightgreen",   "lightgrey",
        "lightyellow",   "lime",        "limegreen", "magenta",    "maroon",    "midnightblue", "mintcream",
        "navy",          "olive",       "orange",    "orangered",  "orchid",    "peru",         "pink",
        "plum",          "purple",      "red",       "royalblue",  "salmon",    "sandybrown",   "seagreen",
        "sienna",        "silver",      "skyblue",   "slategray",  "snow",      "steelblue",    "tan",
        "teal",          "turquoise",   "violet",    "wheat",      "white",     "whitesmoke",   "yellow",
        "yellowgreen"}) {
    ColorF c = parseColor(n, cur).second;
    // The comparison adds 1 for a name with some non-zero channel, so one listed name falling back
    // to black is enough to miss the total.
    known += (c.r + c.g + c.b) > 0;
  }
  EXPECT_EQ(known, 71);  // black is the 72nd
}

std::string showPolys(const std::vector<Polygon>& polys) {
  std::string out;
  char buf[64];
  for (const Polygon& p : polys) {
    out += "[";
    for (const PointF& q : p) {
      // Adding 0.0 turns a negative zero into a plain one, which would otherwise print as -0; %g
      // keeps six digits, which hides small rounding errors.
      snprintf(buf, sizeof buf, "(%g,%g)", q.x + 0.0, q.y + 0.0);
      out += buf;
    }
    out += "]";
  }
  return out;
}

TEST(SvgPath, CommandsTable) {
  // Further pairs after M are lines, a missing coordinate counts as 0, and numbers before the
  // first command or after Z are ignored. A polygon left with a single point is not returned,
  // which is why M10-5 gives nothing.
  struct Case {
    const char* d;
    const char* want;
  } cases[] = {
      {"M0 0 L10 0 L10 10 Z", "[(0,0)(10,0)(10,10)(0,0)]"},
      {"M0 0 10 0 10 10", "[(0,0)(10,0)(10,10)]"},
      {"m10 10 l5 0", "[(10,10)(15,10)]"},
      {"M0 0 H10 V10 h-10 z", "[(0,0)(10,0)(10,10)(0,10)(0,0)]"},
      {"M 10 L 20 20", "[(10,0)(20,20)]"},
      {"M0 0 L10 10 Z 5 5", "[(0,0)(10,10)(0,0)]"},
      {"L 10 10", ""},
      {"M0 0 L1e-2 0", "[(0,0)(0.01,0)]"},
      {"M0 0 L1e- 5", "[(0,0)(0,5)]"},
      {"M10-5", ""},
      {"M10-5L.5.5", "[(10,-5)(0.5,0.5)]"},
      {"5 5 M1 1 2 2", "[(1,1)(2,2)]"},
      {"M0 0 A 5 5 0 0 1 0 0", ""},
      {"M0 0 A 0 5 0 0 1 10 0", "[(0,0)(10,0)]"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(showPolys(parsePath(c.d)), c.want) << c.d;
}

TEST(SvgPath, CurvesAndArcs) {
  std::vector<Polygon> cubic = parsePath("M0 0 C0 10 10 10 10 0");
  ASSERT_EQ(cubic.size(), 1u);
  // The start plus 16 steps, so index 8 is t = 0.5: y is (3 × 10 + 3 × 10) / 8 = 7.5.
  ASSERT_EQ(cubic[0].size(), 17u);
  EXPECT_DOUBLE_EQ(cubic[0][8].x, 5);
  EXPECT_DOUBLE_EQ(cubic[0][8].y, 7.5);
  // The smooth quadratic reflects the first control point (5, 10).
  std::vector<Polygon> q = parsePath("M0 0 Q5 10 10 0 T20 0");
  ASSERT_EQ(q[0].size(), 33u);
  const PointF mid = q[0][24];  // t = 0.5 of the second curve
  // Reflecting (5,10) through (10,0) puts the control point at (15,-10), hence the 15 and the -10.
  // Index 24 is the 8th of the second curve's 16 steps.
  EXPECT_DOUBLE_EQ(mid.x, 0.25 * 10 + 0.5 * 15 + 0.25 * 20);
  EXPECT_DOUBLE_EQ(mid.y, 0.5 * -10);
  // Half a turn of radius 5: n = trunc(5π/3) = 5 points, on negative y.
  for (const char* d : {"M0 0 A 5 5 0 0 1 10 0", "M0 0 A 1 1 0 0 1 10 0"}) {
    std::vector<Polygon> arc = parsePath(d);
    // The M point plus five. Radii of 1 cannot span a chord of 10, so they are scaled up to 5 and
    // both paths give the same arc.
    ASSERT_EQ(arc[0].size(), 6u) << d;
    EXPECT_LT(arc[0][3].y, 0) << d;
    EXPECT_NEAR(arc[0][5].x, 10, 1e-9) << d;
    EXPECT_NEAR(arc[0][5].y, 0, 1e-9) << d;
  }
  // A radius of 10^9 would ask 10^9 points: bounded.
  EXPECT_EQ(arcPoints(true, true, 0, 0, 1e9, 1e9, 0, 10, 0).size(), size_t(kMaxCurvePoints));
  EXPECT_EQ(arcPoints(false, true, 0, 0, NAN, 1, 0, 10, 0).size(), 1u);
  // A hostile path stops at the point budget.
  std::string many;
  // The end x alternates between 0 and 1 because an arc that ends where it starts draws nothing.
  for (int i = 0; i < 200; ++i) many += "A1e9 1e9 0 1 1 " + std::to_string(i % 2) + " 0 ";
  size_t total = 0;
  for (const Polygon& p : parsePath("M0 0 " + many, 300000)) total += p.size();
  // The total may pass the budget by up to one whole curve.
  EXPECT_LE(total, 300000u + size_t(kMaxCurvePoints));
}

}  // namespace
}  // namespace varno::media
