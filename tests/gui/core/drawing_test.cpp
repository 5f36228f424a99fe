// The drawing context's geometry, clipping and shapes, checked on the calls
// they make to the recording SDL fake.
#include "gui/core/drawing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <set>

#include "tests/gui/harness/fake_sdl.h"
#include "tests/gui/harness/printers.h"

namespace kbgui {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

const Color kRed = rgb(255, 0, 0);
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct DrawingFixture : ::testing::Test {
  fake::FakeSdl sdl;
  Drawing d{nullptr};
  DrawingFixture() { sdl.recordBlendModes = false; }  // see OpaqueColoursFillWithoutBlending
  // The calls that put pixels, without the colour settings.
  std::vector<std::string> shapes() const {
    return sdl.callsExcept({"SDL_SetRenderDrawColor", "SDL_SetRenderClipRect"});
  }
};

TEST(Geometry, RectangleHelpers) {
  const Rect r{10, 10, 5, 5};
  EXPECT_TRUE(containsPoint(r, 10, 10));
  EXPECT_TRUE(containsPoint(r, 14.9, 14.9));
  EXPECT_FALSE(containsPoint(r, 15, 12));
  EXPECT_FALSE(containsPoint(r, 12, 15));
  EXPECT_FALSE(containsPoint(r, kNaN, 12));
  EXPECT_EQ(intersect({0, 0, 10, 10}, {20, 20, 5, 5}), (Rect{20, 20, 0, 0}));
  EXPECT_EQ(intersect({0, 0, 10, 10}, {5, -5, 10, 10}), (Rect{5, 0, 5, 5}));
  EXPECT_EQ(shrink({0, 0, 10, 10}, 2), (Rect{2, 2, 6, 6}));
  EXPECT_EQ(shrink({0, 0, 10, 10}, 8), (Rect{8, 8, 0, 0}));
  EXPECT_EQ(shrink({0, 0, 10, 10}, -3), (Rect{-3, -3, 16, 16}));
  EXPECT_EQ(shrink({0, 0, 10, 10}, 1, 3), (Rect{1, 3, 8, 4}));
}

TEST_F(DrawingFixture, ClipStack) {
  EXPECT_EQ(d.clipRect(), (Rect{-1e9, -1e9, 2e9, 2e9}));
  EXPECT_FALSE(d.isClippedOut({5, 5, 1, 1}));
  EXPECT_TRUE(d.isClippedOut({5, 5, 0, 1}));
  d.pushClip({10.5, 20.2, 100.3, 50});
  d.pushClip({0, 0, 50, 50});
  EXPECT_EQ(d.clipRect(), (Rect{10.5, 20.2, 39.5, 29.8}));
  EXPECT_TRUE(d.isClippedOut({60, 0, 10, 10}));
  EXPECT_FALSE(d.isClippedOut({49, 49, 10, 10}));
  EXPECT_TRUE(d.isClippedOut({kNaN, 0, 10, 10}));
  // A fill past every clip shows the clip the renderer is given.
  const Rect all{-500, -500, 2000, 2000};
  d.fillRect(all, kRed);
  auto saved = d.suspendClip();
  EXPECT_TRUE(d.clipStack.empty());
  d.fillRect(all, kRed);
  d.restoreClip(saved);
  d.fillRect(all, kRed);
  d.popClip();
  d.fillRect(all, kRed);
  d.popClip();
  d.popClip();  // empty: stays without a clip
  d.fillRect(all, kRed);
  EXPECT_THAT(sdl.calls("SDL_SetRenderClipRect"),
              ElementsAre("SDL_SetRenderClipRect 10 20 40 30", "SDL_SetRenderClipRect (nil)",
                          "SDL_SetRenderClipRect 10 20 40 30", "SDL_SetRenderClipRect 10 20 101 50",
                          "SDL_SetRenderClipRect (nil)"));
}

// A clip reaches the renderer only before a shape it cuts; a shape inside
// its clip goes out under the clip the renderer holds when that clip
// leaves it whole too, or under none, so that SDL can send the shapes of
// many controls in one draw.
TEST_F(DrawingFixture, ClipSentOnlyToShapesItCuts) {
  struct Case {
    const char* name;
    void (*draw)(Drawing&);
    std::vector<std::string> clips;  // sent while the shape is drawn
  };
  const std::vector<Case> cases = {
      {"fill inside",
       [](Drawing& d) {
         d.fillRect({20, 20, 10, 10}, kRed);
       },
       {}},
      {"fill to the clip's edges",
       [](Drawing& d) {
         d.fillRect({10.5, 10, 29.5, 30}, kRed);
       },
       {}},
      {"fill across an edge",
       [](Drawing& d) {
         d.fillRect({30, 30, 20, 5}, kRed);
       },
       {"SDL_SetRenderClipRect 10 10 30 30"}},
      {"line inside, a pixel of margin", [](Drawing& d) { d.line(12, 12, 30, 12, kRed, 1); }, {}},
      {"line along an edge",
       [](Drawing& d) { d.line(10, 12, 30, 12, kRed, 1); },
       {"SDL_SetRenderClipRect 10 10 30 30"}},
      {"round fill inside",
       [](Drawing& d) {
         d.fillRoundRect({12, 12, 20, 20}, kRed, 4);
       },
       {}},
      {"texture across an edge",
       [](Drawing& d) {
         d.drawTexture(reinterpret_cast<SDL_Texture*>(8), {5, 5, 10, 10});
       },
       {"SDL_SetRenderClipRect 10 10 30 30"}},
  };
  for (const Case& c : cases) {
    Drawing fresh{nullptr};
    fresh.pushClip({10.5, 10, 29.5, 30});
    sdl.clearLog();
    c.draw(fresh);
    EXPECT_EQ(sdl.calls("SDL_SetRenderClipRect"), c.clips) << c.name;
    EXPECT_FALSE(shapes().empty()) << c.name;
  }
  // The renderer keeps a clip while the shapes fit in it, and goes back to
  // none for a shape that fits the wanted clip but not the held one.
  sdl.clearLog();
  d.pushClip({0, 0, 100, 100});
  d.fillRect({90, 90, 20, 20}, kRed);
  d.pushClip({50, 50, 40, 40});
  d.fillRect({60, 60, 5, 5}, kRed);
  d.popClip();
  d.fillRect({5, 5, 5, 5}, kRed);
  d.popClip();
  d.fillRect({-10, -10, 5, 5}, kRed);
  EXPECT_THAT(sdl.calls("SDL_SetRenderClipRect"),
              ElementsAre("SDL_SetRenderClipRect 0 0 100 100", "SDL_SetRenderClipRect (nil)"));
}

TEST_F(DrawingFixture, ThinClipSuppressesAllButFillRect) {
  d.pushClip({0, 0, 100, 100});
  d.pushClip({10, 10, 0.4, 50});
  EXPECT_TRUE(d.clippedOut);
  sdl.clearLog();
  d.fillRoundRect({0, 0, 20, 20}, kRed, 4);
  d.line(0, 0, 10, 10, kRed, 1);
  d.fillEllipse({0, 0, 5, 5}, kRed);
  d.text("abc", 0, 0, kRed);
  d.drawTexture(reinterpret_cast<SDL_Texture*>(8), {0, 0, 1, 1});
  EXPECT_TRUE(shapes().empty());
  d.fillRect({1, 2, 3, 4}, kRed);
  EXPECT_THAT(shapes(), ElementsAre("SDL_RenderFillRect 1 2 3 4"));
  EXPECT_THAT(sdl.calls("SDL_SetRenderClipRect"), ElementsAre("SDL_SetRenderClipRect 0 0 1 1"));
  d.popClip();
  EXPECT_FALSE(d.clippedOut);
  d.popClip();
  d.pushClip({kNaN, 0, 10, 10});  // a clip that is not a number hides everything
  EXPECT_TRUE(d.clippedOut);
}

TEST_F(DrawingFixture, ColoursAndEmptyShapes) {
  const Color clear = rgb(255, 0, 0, 0);
  d.fillRect({0, 0, 10, 10}, clear);
  d.fillRoundRect({0, 0, 10, 10}, clear, 3);
  d.strokeRoundRect({0, 0, 10, 10}, clear, 3, 1);
  d.fillEllipse({0, 0, 10, 10}, clear);
  d.strokeEllipse({0, 0, 10, 10}, clear, 1);
  d.line(0, 0, 10, 10, clear, 3);
  d.fillPolygon({{0, 0}, {10, 0}, {5, 5}}, clear);
  for (const Rect& r :
       {Rect{0, 0, 0, 10}, Rect{0, 0, 10, -1}, Rect{kNaN, 0, 10, 10}, Rect{0, 0, kInf, 10}, Rect{0, 0, 10, kNaN}}) {
    d.fillRect(r, kRed);
    d.fillRoundRect(r, kRed, 3);
    d.strokeRoundRect(r, kRed, 3, 2);
    d.fillEllipse(r, kRed);
    d.strokeEllipse(r, kRed, 2);
  }
  d.line(kNaN, 0, 10, 10, kRed, 3);
  d.fillPolygon({{0, 0}, {10, 0}}, kRed);
  d.fillPolygon({{0, 0}, {10, kInf}, {5, 5}}, kRed);
  EXPECT_TRUE(sdl.log.empty()) << sdl.log.front();
  d.fillRect({0.5, 1.25, 3.5, 2}, rgb(1, 2, 3, 4));  // unrounded, with its colour
  EXPECT_THAT(sdl.log, ElementsAre("SDL_SetRenderDrawColor 1 2 3 4", "SDL_RenderFillRect 0.5 1.25 3.5 2"));
}

// An opaque colour fills without blending (the same pixels, a plain fill),
// a translucent one with blending; the mode is sent only when it changes.
TEST_F(DrawingFixture, OpaqueColoursFillWithoutBlending) {
  sdl.recordBlendModes = true;
  d.fillRect({0, 0, 4, 4}, rgb(1, 2, 3));
  d.fillRect({0, 0, 4, 4}, rgb(4, 5, 6));
  d.fillRect({0, 0, 4, 4}, rgb(1, 2, 3, 128));
  d.fillRect({0, 0, 4, 4}, rgb(1, 2, 3, 254));
  d.fillRect({0, 0, 4, 4}, rgb(1, 2, 3));
  EXPECT_THAT(sdl.calls("SDL_SetRenderDrawBlendMode"),
              ElementsAre("SDL_SetRenderDrawBlendMode (nil) 0", "SDL_SetRenderDrawBlendMode (nil) 1",
                          "SDL_SetRenderDrawBlendMode (nil) 0"));
}

// A shape's rows and points reach SDL in one call, and nothing stays
// pending once it is drawn: each shape below is drawn twice, once through
// the fake as it is (which writes every rectangle and point of a batch as
// its own line, so that the other tests read the geometry) and once with
// the batch calls counted: one call, holding all of them.
TEST_F(DrawingFixture, AShapeSendsItsRowsInOneCall) {
  const auto fillRects = SDL_RenderFillRects;
  const auto points = SDL_RenderPoints;
  auto check = [&](const char* name, auto draw) {
    SDL_RenderFillRects = fillRects;
    SDL_RenderPoints = points;
    sdl.clearLog();
    draw();
    const std::size_t rows = sdl.count("SDL_RenderFillRect"), dots = sdl.count("SDL_RenderPoint");
    SDL_RenderFillRects = [](SDL_Renderer*, const SDL_FRect*, int n) {
      fake::FakeSdl::current().log.push_back("rects " + std::to_string(n));
      return true;
    };
    SDL_RenderPoints = [](SDL_Renderer*, const SDL_FPoint*, int n) {
      fake::FakeSdl::current().log.push_back("points " + std::to_string(n));
      return true;
    };
    sdl.clearLog();
    draw();
    EXPECT_TRUE(d.spanBatch.empty() && d.pointBatch.empty()) << name;
    std::vector<std::string> want;
    if (rows > 0) want.push_back("rects " + std::to_string(rows));
    if (dots > 0) want.push_back("points " + std::to_string(dots));
    EXPECT_GT(rows + dots, 2u) << name;
    EXPECT_EQ(sdl.callsExcept({"SDL_SetRenderDrawColor", "SDL_SetRenderClipRect", "SDL_RenderLine"}), want) << name;
  };
  check("rounded rectangle", [&] { d.fillRoundRect({0, 0, 40, 20}, kRed, 6); });
  check("ellipse", [&] { d.fillEllipse({0, 0, 20, 10}, kRed); });
  check("triangle", [&] { d.triangle('v', kRed, 10, 10, 8); });
  check("rounded outline", [&] { d.strokeRoundRect({0, 0, 40, 20}, kRed, 6, 1); });
  check("ring", [&] { d.strokeEllipse({0, 0, 20, 10}, kRed, 2); });
  check("columns", [&] { d.fillRects({{0, 0, 1, 5}, {1, 0, 0, 5}, {2, 0, 1, 5}, {3, 0, 1, 2}}, kRed); });
  SDL_RenderFillRects = fillRects;
  SDL_RenderPoints = points;
}

TEST_F(DrawingFixture, FillRoundRect) {
  d.fillRoundRect({0.4, 0.5, 9.6, 6.4}, kRed, 3);  // rounds to (0, 1, 10, 6)
  EXPECT_THAT(shapes(),
              ElementsAre("SDL_RenderFillRect 1 1 8 1", "SDL_RenderFillRect 1 6 8 1", "SDL_RenderFillRect 0 2 10 1",
                          "SDL_RenderFillRect 0 5 10 1", "SDL_RenderFillRect 0 3 10 1", "SDL_RenderFillRect 0 4 10 1"));
  sdl.clearLog();
  d.fillRoundRect({0, 0, 10, 10}, kRed, 0.7);
  EXPECT_THAT(shapes(), ElementsAre("SDL_RenderFillRect 0 0 10 10"));
  sdl.clearLog();
  d.fillRoundRect({0, 0, 10, 10}, kRed, -5);
  d.fillRoundRect({0, 0, 10, 10}, kRed, kNaN);
  EXPECT_THAT(shapes(), ElementsAre("SDL_RenderFillRect 0 0 10 10", "SDL_RenderFillRect 0 0 10 10"));
  sdl.clearLog();
  d.fillRoundRect({0, 0, 40, 20}, kRed, 100);  // radius capped at 10
  auto calls = shapes();
  ASSERT_EQ(calls.size(), 2u * 10);  // no middle band: h - 2k = 0
  EXPECT_EQ(calls[0], "SDL_RenderFillRect 7 0 26 1");
  EXPECT_EQ(calls[19], "SDL_RenderFillRect 0 10 40 1");
}

TEST_F(DrawingFixture, StrokeRoundRectRings) {
  struct Case {
    Rect r;
    double width;
    std::size_t lines;
  };
  const Case cases[] = {{{0, 0, 20, 20}, 1.4, 4},  {{0, 0, 20, 20}, 1.5, 8}, {{0, 0, 20, 20}, 0.2, 4},
                        {{0, 0, 20, 20}, kNaN, 4}, {{0, 0, 2, 2}, 1, 4},     {{0, 0, 2, 2}, 5, 4},
                        {{0, 0, 1, 10}, 1, 0},     {{0, 0, 6, 40}, 10, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(toString(c.r) + " width " + std::to_string(c.width));
    sdl.clearLog();
    d.strokeRoundRect(c.r, kRed, 0, c.width);
    EXPECT_EQ(sdl.count("SDL_RenderLine"), c.lines);
    EXPECT_EQ(sdl.count("SDL_RenderPoint"), 0u);
  }
  sdl.clearLog();
  d.strokeRect({1, 2, 10, 5}, kRed, 1);
  EXPECT_THAT(shapes(), ElementsAre("SDL_RenderLine 1 2 10 2", "SDL_RenderLine 1 6 10 6", "SDL_RenderLine 1 2 1 6",
                                    "SDL_RenderLine 10 2 10 6"));
  sdl.clearLog();
  d.strokeRoundRect({0, 0, 20, 10}, kRed, 2, 1);
  EXPECT_EQ(sdl.count("SDL_RenderLine"), 4u);
  EXPECT_EQ(sdl.count("SDL_RenderPoint"), 4u * (4 + 2 + 1));  // steps = floor(2 rr) + 2
  EXPECT_EQ(sdl.calls("SDL_RenderPoint")[0], "SDL_RenderPoint 0 2");
  EXPECT_EQ(sdl.calls("SDL_RenderPoint").back(), "SDL_RenderPoint 17 9");
}

TEST_F(DrawingFixture, StrokeEllipseRings) {
  d.strokeEllipse({0, 0, 20, 10}, kRed, 1.9);  // one ring
  // rx = 9.5, ry = 4.5: steps = floor(14 * 3) + 8 = 50.
  EXPECT_EQ(sdl.count("SDL_RenderPoint"), 50u);
  EXPECT_EQ(sdl.calls("SDL_RenderPoint")[0], "SDL_RenderPoint 19.5 5");
  sdl.clearLog();
  d.strokeEllipse({0, 0, 20, 10}, kRed, 3);  // rings of rx 9.5, 8.5, 7.5
  EXPECT_EQ(sdl.count("SDL_RenderPoint"), 50u + 44u + 38u);
  sdl.clearLog();
  d.strokeCircle(10, 10, 2, kRed, 10);  // rings stop at a radius of 0
  EXPECT_EQ(sdl.count("SDL_RenderPoint"), (9u + 8) + (3u + 8));
}

TEST_F(DrawingFixture, FillEllipseRows) {
  d.fillEllipse({0, 0.5, 10, 4}, kRed);
  EXPECT_THAT(shapes(), ElementsAre("SDL_RenderFillRect 2 0.5 7 1", "SDL_RenderFillRect 0 1.5 10 1",
                                    "SDL_RenderFillRect 0 2.5 10 1", "SDL_RenderFillRect 2 3.5 7 1"));
  sdl.clearLog();
  d.fillCircle(5, 5, 5, kRed);
  EXPECT_EQ(sdl.count("SDL_RenderFillRect"), 10u);
}

TEST_F(DrawingFixture, WideLinesAndCheckMarks) {
  // A wide line is the band around the segment, filled by pixel centres:
  // two rows for a width of 2, each one span.
  d.line(0, 10, 20, 10, kRed, 2);
  EXPECT_THAT(shapes(), ElementsAre("SDL_RenderFillRect 0 9 20 1", "SDL_RenderFillRect 0 10 20 1"));
  sdl.clearLog();
  d.line(10, 0, 10, 20, kRed, 3);
  std::vector<std::string> upright;  // three columns, rows 0 to 19
  for (int y = 0; y < 20; ++y) upright.push_back("SDL_RenderFillRect 9 " + std::to_string(y) + " 3 1");
  EXPECT_EQ(shapes(), upright);
  sdl.clearLog();
  d.line(0, 0, 3, 4, kRed, 1);
  d.line(0, 0, 3, 4, kRed, kNaN);
  EXPECT_THAT(shapes(), ElementsAre("SDL_RenderLine 0 0 3 4", "SDL_RenderLine 0 0 3 4"));
  sdl.clearLog();
  d.line(5, 5, 5, 5, kRed, 3);  // a point: every offset line is the same
  EXPECT_EQ(sdl.count("SDL_RenderLine"), 7u);
  sdl.clearLog();
  d.drawCheckMark({0, 0, 100, 100}, kRed, 1);
  EXPECT_THAT(shapes(), ElementsAre("SDL_RenderLine 15 52 40 76", "SDL_RenderLine 40 76 85 25"));
}

TEST_F(DrawingFixture, PolygonsAndTriangles) {
  // A bow tie: the even-odd rule leaves the crossing empty.
  d.fillPolygon({{0, 0}, {10, 10}, {10, 0}, {0, 10}}, kRed);
  auto calls = shapes();
  // Rows 0 to 9 (row 10 samples below the shape), two spans each but the
  // first and last, whose right span is empty; the middle stays empty.
  ASSERT_EQ(calls.size(), 18u);
  EXPECT_EQ(calls[0], "SDL_RenderFillRect 0 0 1 1");
  EXPECT_EQ(calls[7], "SDL_RenderFillRect 0 4 5 1");
  EXPECT_EQ(calls[8], "SDL_RenderFillRect 6 4 4 1");
  sdl.clearLog();
  d.triangle('>', kRed, 10, 10, 8);
  auto right = shapes();
  sdl.clearLog();
  d.triangle('x', kRed, 10, 10, 8);
  EXPECT_EQ(shapes(), right);
  EXPECT_THAT(right,
              ElementsAre("SDL_RenderFillRect 8 6 1 1", "SDL_RenderFillRect 8 7 2 1", "SDL_RenderFillRect 8 8 3 1",
                          "SDL_RenderFillRect 8 9 4 1", "SDL_RenderFillRect 8 10 4 1", "SDL_RenderFillRect 8 11 3 1",
                          "SDL_RenderFillRect 8 12 2 1", "SDL_RenderFillRect 8 13 1 1"));
  for (char dir : {'<', '^', 'v'}) {
    sdl.clearLog();
    d.triangle(dir, kRed, 10, 10, 8);
    // Halves round up at both ends of a span, so '<' loses its two tips.
    EXPECT_EQ(sdl.count("SDL_RenderFillRect"), dir == '<' ? 6u : 4u) << dir;
  }
}

TEST_F(DrawingFixture, ShadowLayersAndFocusRings) {
  d.shadow({10, 10, 20, 20}, rgb(0, 0, 0, 3), 4);
  EXPECT_THAT(sdl.calls("SDL_SetRenderDrawColor"),
              ElementsAre("SDL_SetRenderDrawColor 0 0 0 1", "SDL_SetRenderDrawColor 0 0 0 1"));
  sdl.clearLog();
  d.shadow({10, 10, 20, 20}, rgb(0, 0, 0, 100), 0);
  // Layers k = 4..1 grow by k and sit k/2 lower.
  EXPECT_THAT(sdl.calls("SDL_SetRenderDrawColor"),
              ElementsAre("SDL_SetRenderDrawColor 0 0 0 20", "SDL_SetRenderDrawColor 0 0 0 25",
                          "SDL_SetRenderDrawColor 0 0 0 33", "SDL_SetRenderDrawColor 0 0 0 50"));
  struct Case {
    std::uint8_t style;
    const char* firstLine;
    std::size_t lines;
  };
  // The ring grows by 2 (style 0) or 3 and its radius with it: the top
  // line starts that radius in from the ring's corner.
  const Case cases[] = {{0, "SDL_RenderLine 10 8 19 8", 8},
                        {1, "SDL_RenderLine 10 7 19 7", 8},
                        {2, "SDL_RenderLine 10 7 19 7", 12},
                        {7, "SDL_RenderLine 10 7 19 7", 12}};
  for (const Case& c : cases) {
    Theme t = themeLinux(false);
    t.focusStyle = static_cast<FocusStyle>(c.style);
    sdl.clearLog();
    d.drawFocus(t, {10, 10, 10, 10}, 0);
    EXPECT_EQ(sdl.calls("SDL_SetRenderDrawColor").front(), "SDL_SetRenderDrawColor 53 132 228 128");
    EXPECT_EQ(sdl.count("SDL_RenderLine"), c.lines) << int(c.style);
    EXPECT_EQ(sdl.calls("SDL_RenderLine").front(), c.firstLine) << int(c.style);
  }
}

TEST_F(DrawingFixture, TexturesAndClear) {
  d.clearWith(rgb(1, 2, 3, 0));
  d.drawTexture(reinterpret_cast<SDL_Texture*>(0), {1, 2, 3, 4});
  EXPECT_THAT(sdl.log, ElementsAre("SDL_SetRenderDrawColor 1 2 3 0", "SDL_RenderClear (nil)",
                                   "SDL_RenderTexture (nil) (nil) 1 2 3 4"));
}

// Shapes far larger than any window: only their visible part is visited
// (the number of SDL calls stays bounded by the clip, so a walk over every
// row would show here, and as a time-out), and what lands inside the clip is
// what the whole shape would draw there.
TEST_F(DrawingFixture, HugeShapesCostWhatTheyShow) {
  d.pushClip({0, 0, 200, 100});
  d.fillRoundRect({-5e11, -5e11, 1e12, 1e12}, kRed, 1e12);
  d.strokeRoundRect({-10, -10, 1e12, 1e12}, kRed, 60, 1e12);
  d.strokeEllipse({-1e12, -1e12, 2e12, 2e12}, kRed, 1e12);
  d.strokeEllipse({-5e11 + 100, 50, 1e12, 1e12}, kRed, 3);
  d.fillEllipse({-1e12, -1e12, 2e12, 2e12}, kRed);
  d.line(-1e12, 50, 1e12, 50, kRed, 1e12);
  d.line(0, 0, 100, 100, kRed, 1e300);
  d.strokeRoundRect({0, 0, 1e300, 1e300}, kRed, 1e300, 1e300);
  d.fillPolygon({{-1e12, -1e12}, {1e12, -1e12}, {0, 1e12}}, kRed);
  d.shadow({-1e12, -1e12, 2e12, 2e12}, kRed, 1e12);
  EXPECT_LT(sdl.log.size(), 400000u);
}

// Whether the segment (x1, y1)-(x2, y2) passes through the rectangle.
bool segmentMeets(const Rect& r, double x1, double y1, double x2, double y2) {
  double t0 = 0, t1 = 1;
  const double dx = x2 - x1, dy = y2 - y1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x1 - r.x, r.x + r.w - x1, y1 - r.y, r.y + r.h - y1};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
    } else if (p[i] < 0) {
      t0 = std::max(t0, q[i] / p[i]);
    } else {
      t1 = std::min(t1, q[i] / p[i]);
    }
  }
  return t0 <= t1;
}

// The calls of one shape as a set of pixels-ish keys, for comparing a shape
// drawn whole with the same shape drawn under a clip.
std::multiset<std::string> inside(const std::vector<std::string>& calls, const Rect& clip) {
  std::multiset<std::string> out;
  for (const std::string& c : calls) {
    double x = 0, y = 0, w = 0, h = 0;
    if (std::sscanf(c.c_str(), "SDL_RenderPoint %lf %lf", &x, &y) == 2) {
      if (containsPoint(clip, x, y)) out.insert(c);
    } else if (std::sscanf(c.c_str(), "SDL_RenderFillRect %lf %lf %lf %lf", &x, &y, &w, &h) == 4) {
      if (!(intersect(clip, {x, y, w, h}).w <= 0) && intersect(clip, {x, y, w, h}).h > 0) {
        out.insert(c);
      }
    } else if (std::sscanf(c.c_str(), "SDL_RenderLine %lf %lf %lf %lf", &x, &y, &w, &h) == 4) {
      if (segmentMeets(clip, x, y, w, h)) out.insert(c);
    }
  }
  return out;
}

TEST_F(DrawingFixture, ClippedShapesKeepEverythingVisible) {
  const Rect clip{37.5, 21, 40, 30};
  using Draw = std::function<void(Drawing&)>;
  const std::vector<std::pair<std::string, Draw>> shapesToTry = {
      {"roundrect",
       [](Drawing& dd) {
         dd.fillRoundRect({0, 0, 120, 90}, kRed, 35);
       }},
      {"ring",
       [](Drawing& dd) {
         dd.strokeRoundRect({2, 3, 110, 80}, kRed, 40, 30);
       }},
      {"ellipse",
       [](Drawing& dd) {
         dd.strokeEllipse({0, 0, 130, 70}, kRed, 25);
       }},
      {"disc",
       [](Drawing& dd) {
         dd.fillEllipse({10, 0, 100, 90}, kRed);
       }},
      {"wide line", [](Drawing& dd) { dd.line(0, 0, 120, 80, kRed, 33); }},
      {"polygon",
       [](Drawing& dd) {
         dd.fillPolygon({{0, 0}, {120, 30}, {10, 90}}, kRed);
       }},
  };
  for (const auto& [name, draw] : shapesToTry) {
    SCOPED_TRACE(name);
    sdl.clearLog();
    draw(d);
    const auto whole = inside(sdl.log, clip);
    const std::size_t wholeCount = sdl.log.size();
    sdl.clearLog();
    d.pushClip(clip);
    draw(d);
    d.popClip();
    const auto clipped = inside(sdl.log, clip);
    const std::size_t clippedCount = sdl.log.size();
    for (const std::string& c : whole) {
      EXPECT_GE(clipped.count(c), 1u) << c;
      if (clipped.count(c) == 0) break;
    }
    EXPECT_LE(clippedCount, wholeCount + 4);  // a line or two of slack
  }
}

}  // namespace
}  // namespace kbgui
