// The supersampled canvas: which samples a fill paints, how often a sample
// is blended, the resolve, stroke discs, point counts, and the active-edge
// fill against the plain scan of every edge on every row.
#include "media/canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "base/errors.h"

namespace varno::media {
namespace {

ColorF white(float a = 1) { return ColorF{1, 1, 1, a}; }
ColorF black() { return ColorF{0, 0, 0, 1}; }

// The painted samples of a scale-1 canvas as a picture: '#' painted.
std::string paintedMap(const RasterCanvas& c) {
  std::string out;
  for (int64_t y = 0; y < c.sampleHeight; ++y) {
    for (int64_t x = 0; x < c.sampleWidth; ++x) out += c.samples[size_t((y * c.sampleWidth + x) * 3)] > 0 ? '#' : '.';
    out += '\n';
  }
  return out;
}

TEST(Canvas, FillRectPaintsSampleCentresInside) {
  Ref<RasterCanvas> c = newCanvas(4, 3, 1, black());
  fillRect(*c, 0, 0, 2, 2, white());
  EXPECT_EQ(paintedMap(*c), "##..\n##..\n....\n");
  // A polygon of one point, one all on one y, or alpha 0 paints nothing.
  Ref<RasterCanvas> d = newCanvas(4, 3, 1, black());
  fillPolygon(*d, {{1, 1}}, white());
  fillPolygon(*d, {{0, 1}, {3, 1}, {2, 1}}, white());
  fillRect(*d, 0, 0, 4, 3, white(0));
  fillRect(*d, 0, 0, 4, 3, white(-1));
  EXPECT_EQ(paintedMap(*d), "....\n....\n....\n");
}

TEST(Canvas, ResolveAndBlendCounts) {
  struct Case {
    const char* what;
    int64_t scale;
    std::function<void(RasterCanvas&)> draw;
    int want;
  } cases[] = {
      {"3 of 9 samples", 3, [](RasterCanvas& c) { fillRect(c, 0, 0, 0.5, 1, white()); }, 85},
      {"two calls blend twice", 1,
       [](RasterCanvas& c) {
         fillRect(c, 0, 0, 1, 1, white(0.5f));
         fillRect(c, 0, 0, 1, 1, white(0.5f));
       },
       191},
      {"one call blends once", 1,
       [](RasterCanvas& c) {
         fillPolygons(c, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, false, white(0.5f));
       },
       128},
  };
  for (const Case& k : cases) {
    Ref<RasterCanvas> c = newCanvas(2, 2, k.scale, black());
    k.draw(*c);
    Ref<RasterImage> img = finish(*c);
    EXPECT_EQ(img->data[0], k.want) << k.what;
    EXPECT_EQ(img.get(), c->image.get());
  }
  // An untouched canvas: finish rounds where newImage truncated.
  Ref<RasterCanvas> c = newCanvas(1, 1, 3, ColorF{0.5f, 1, 0, 1});
  EXPECT_EQ(c->image->data[0], 127);
  EXPECT_EQ(finish(*c)->data[0], 128);
  EXPECT_EQ(newCanvas(1, 1, 0, black())->scale, 1);
  EXPECT_EQ(newCanvas(1, 1, -5, black())->scale, 1);
  EXPECT_THROW(newCanvas(10000, 10000, 3, black()), ValueError);  // 10.8 GB of samples
}

TEST(Canvas, FillRules) {
  const Polygon outer = {{0, 0}, {6, 0}, {6, 6}, {0, 6}};
  const Polygon innerSame = {{2, 2}, {4, 2}, {4, 4}, {2, 4}};
  const Polygon innerOpposite = {{2, 2}, {2, 4}, {4, 4}, {4, 2}};
  struct Case {
    const Polygon* inner;
    bool evenOdd;
    bool hole;
  } cases[] = {
      {&innerSame, false, false},
      {&innerSame, true, true},
      {&innerOpposite, false, true},
      {&innerOpposite, true, true},
  };
  for (const Case& k : cases) {
    Ref<RasterCanvas> c = newCanvas(6, 6, 1, black());
    fillPolygons(*c, {outer, *k.inner}, k.evenOdd, white());
    const float centre = c->samples[size_t((3 * 6 + 3) * 3)];
    EXPECT_EQ(centre == 0, k.hole) << "evenOdd " << k.evenOdd;
    EXPECT_EQ(c->samples[size_t((0 * 6 + 0) * 3)], 1.0f);
  }
}

TEST(Canvas, PointCountsAreBounded) {
  EXPECT_EQ(ellipsePoints(0, 0, 0, 10, 10).size(), 31u);
  EXPECT_EQ(ellipsePoints(0, 0, 0, 5, 5).size(), 16u);
  EXPECT_EQ(ellipsePoints(0, 0, 0, 1e12, 1e12).size(), size_t(kMaxCurvePoints));
  EXPECT_EQ(ellipsePoints(0, 0, 0, std::nan(""), std::nan("")).size(), 16u);
  EXPECT_EQ(ellipsePoints(0, 0, 0, INFINITY, 1).size(), size_t(kMaxCurvePoints));
  const Polygon p = ellipsePoints(0, 3, 4, 10, 10);
  EXPECT_DOUBLE_EQ(p[0].x, 13);
  EXPECT_DOUBLE_EQ(p[0].y, 4);
  EXPECT_GT(p[1].y, 4);  // clockwise on screen
  // Non-finite points are dropped edges, not a crash or a hang.
  Ref<RasterCanvas> c = newCanvas(8, 8, 1, black());
  fillPolygon(*c, {{0, 0}, {INFINITY, 4}, {NAN, 8}, {0, 8}}, white());
  fillCircle(*c, 4, 4, 1e12, white());
  fillCircle(*c, 4, 4, std::nan(""), white());
}

TEST(Canvas, StrokeDiscsAndClosing) {
  // At scale 3 a width of 1 (h × scale = 1.5) rounds its ends with discs;
  // 0.9 leaves them square and flush with the end points.
  for (double width : {1.0, 0.9}) {
    Ref<RasterCanvas> c = newCanvas(10, 10, 3, black());
    drawLine(*c, 2, 5, 8, 5, width, white());
    // Sample column 5 has its centre at x = 1.83, left of the end point.
    const float beforeStart = c->samples[size_t((15 * 30 + 5) * 3)];
    EXPECT_EQ(beforeStart > 0, width == 1.0) << width;
  }
  // A closed square gets its fourth side; an open one does not.
  const Polygon square = {{2, 2}, {8, 2}, {8, 8}, {2, 8}};
  for (bool closed : {true, false}) {
    Ref<RasterCanvas> c = newCanvas(10, 10, 1, black());
    strokePolyline(*c, square, closed, 1, white());
    EXPECT_EQ(c->samples[size_t((5 * 10 + 1) * 3)] > 0, closed);
  }
  // A zero-length segment adds no quadrilateral but still its discs.
  Ref<RasterCanvas> dot = newCanvas(10, 10, 3, black());
  strokePolyline(*dot, {{5, 5}, {5, 5}}, false, 2, white());
  EXPECT_GT(dot->samples[size_t((15 * 30 + 15) * 3)], 0);
  // Semi-transparent joins are painted once.
  Ref<RasterCanvas> t = newCanvas(10, 10, 3, black());
  strokePolyline(*t, {{1, 1}, {5, 1}, {5, 5}}, false, 2, white(0.5f));
  EXPECT_FLOAT_EQ(t->samples[size_t((3 * 30 + 15) * 3)], 0.5f);
}

// The plain scan: every edge tested on every row, crossings stably sorted.
void referenceFill(RasterCanvas& c, const std::vector<Polygon>& polys, bool evenOdd, ColorF color) {
  struct E {
    double x0, y0, x1, y1;
    int w;
  };
  std::vector<E> edges;
  double minY = INFINITY, maxY = -INFINITY;
  for (const Polygon& p : polys)
    for (size_t j = 0; p.size() >= 2 && j < p.size(); ++j) {
      PointF a = p[j], b = p[(j + 1) % p.size()];
      if (a.y == b.y) continue;
      a.x *= double(c.scale), a.y *= double(c.scale), b.x *= double(c.scale), b.y *= double(c.scale);
      edges.push_back(a.y < b.y ? E{a.x, a.y, b.x, b.y, 1} : E{b.x, b.y, a.x, a.y, -1});
      minY = std::min(minY, edges.back().y0);
      maxY = std::max(maxY, edges.back().y1);
    }
  if (edges.empty()) return;
  for (int64_t y = std::max<int64_t>(0, int64_t(std::floor(minY)));
       y <= std::min<int64_t>(c.sampleHeight - 1, int64_t(std::ceil(maxY))); ++y) {
    const double sy = double(y) + 0.5;
    std::vector<std::pair<double, int>> xs;
    for (const E& e : edges)
      if (e.y0 <= sy && sy < e.y1) xs.push_back({e.x0 + (e.x1 - e.x0) * ((sy - e.y0) / (e.y1 - e.y0)), e.w});
    if (xs.size() < 2) continue;
    std::stable_sort(xs.begin(), xs.end(), [](auto& a, auto& b) { return a.first < b.first; });
    int64_t count = 0;
    for (size_t k = 0; k + 1 < xs.size(); ++k) {
      count += evenOdd ? 1 : xs[k].second;
      if (evenOdd ? (count & 1) == 0 : count == 0) continue;
      const int64_t lo = std::max<int64_t>(0, int64_t(std::ceil(xs[k].first - 0.5)));
      const int64_t hi = std::min<int64_t>(c.sampleWidth - 1, int64_t(std::ceil(xs[k + 1].first - 0.5)) - 1);
      for (int64_t x = lo; x <= hi; ++x) blend(c, x, y, color);
    }
  }
}

TEST(Canvas, ActiveEdgesMatchThePlainScan) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coord(-5, 45);
  std::uniform_int_distribution<int> grid(0, 8);  // shared x values: ties
  for (int round = 0; round < 60; ++round) {
    std::vector<Polygon> polys(1 + round % 3);
    for (Polygon& p : polys) {
      const int n = 3 + int(rng() % 12);
      for (int i = 0; i < n; ++i)
        p.push_back(round % 2 ? PointF{coord(rng), coord(rng)} : PointF{grid(rng) * 5.0, grid(rng) * 5.0});
    }
    const bool evenOdd = round % 4 < 2;
    const ColorF color{0.9f, 0.3f, 0.6f, 0.7f};
    Ref<RasterCanvas> a = newCanvas(40, 40, 2, black()), b = newCanvas(40, 40, 2, black());
    fillPolygons(*a, polys, evenOdd, color);
    referenceFill(*b, polys, evenOdd, color);
    ASSERT_EQ(a->samples, b->samples) << "round " << round;
  }
}

TEST(Canvas, LongStrokeBlendsEachSampleOnce) {
  // A translucent zigzag of 4096 points is drawn in one fill; a duplicate
  // last point (no segment, the same disc) sends it through the batches
  // and the coverage mask, which must give the very same samples.
  Polygon zigzag;
  for (int i = 0; i < 4096; ++i) zigzag.push_back({double(i % 64) * 0.5 + 1, double(i % 7) * 4 + 1});
  Ref<RasterCanvas> whole = newCanvas(40, 30, 3, black());
  strokePolyline(*whole, zigzag, false, 3, white(0.5f));
  zigzag.push_back(zigzag.back());
  Ref<RasterCanvas> batched = newCanvas(40, 30, 3, black());
  strokePolyline(*batched, zigzag, false, 3, white(0.5f));
  EXPECT_EQ(batched->samples, whole->samples);
  // Blended once: every painted sample is half white.
  EXPECT_TRUE(
      std::all_of(batched->samples.begin(), batched->samples.end(), [](float v) { return v == 0 || v == 0.5f; }));
}

TEST(Canvas, FillWorkIsBoundedAndPolled) {
  // Past the bound a fill stops with the message that names it.
  Ref<RasterCanvas> c = newCanvas(100, 100, 1, black());
  c->workLeft = c->workLimit = 5000;
  fillRect(*c, 0, 0, 40, 40, white());  // 1,600 samples and their rows
  try {
    fillRect(*c, 0, 0, 100, 100, white());
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "dessin trop coûteux : plus de 5000 échantillons à remplir");
  }
  // The poll runs inside one long fill, and may end it.
  Ref<RasterCanvas> big = newCanvas(2048, 2048, 1, black());
  int polls = 0;
  big->poll = [&] {
    if (++polls == 2) throw std::runtime_error("stop");
  };
  EXPECT_THROW(fillRect(*big, 0, 0, 2048, 2048, white()), std::runtime_error);
  EXPECT_EQ(polls, 2);
  EXPECT_EQ(big->samples[size_t((2047 * 2048 + 2047) * 3)], 0.0f);  // stopped before the end
}

// A deferred canvas composes each sample row into runs of equal samples
// and resolves whole runs of pixels at once; its bytes must be those of
// the grid for the same drawing: abutting, overlapping and nested spans,
// rows that repeat the row above (rectangles) or not (discs, slanted
// strokes), and colours a blend may not write without reading (alpha
// above 1 or below 0, NaN, channels near the float range's end).
TEST(Canvas, DeferredMatchesTheGrid) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    ColorF background;
    ColorF odd;  // drawn among ordinary colours
  } cases[] = {
      {"opaque and translucent", {1, 1, 1, 1}, {0.2f, 0.3f, 0.4f, 1}},
      {"translucent background", {0.3f, 0.7f, 0.1f, 0.5f}, {0.9f, 0.1f, 0.5f, 0.4f}},
      {"alpha above one", {0, 0, 0, 1}, {0.5f, 0.6f, 0.7f, 1.5f}},
      {"negative alpha", {0.2f, 0.2f, 0.2f, 1}, {0.5f, 0.6f, 0.7f, -0.5f}},
      {"NaN channel", {1, 1, 1, 1}, {nan, 0.5f, 0.5f, 1}},
      {"huge channel", {1, 1, 1, 1}, {3e38f, 0.5f, 0.5f, 1}},
      {"NaN background", {nan, 0.5f, 0.5f, 1}, {0.1f, 0.2f, 0.3f, 1}},
  };
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(0, 1);
  for (const auto& k : cases)
    for (int64_t scale = 1; scale <= 3; ++scale) {
      SCOPED_TRACE(::testing::Message() << k.what << ", scale " << scale);
      const int64_t w = 61, h = 47;
      Ref<RasterCanvas> grid = newCanvas(w, h, scale, k.background);
      Ref<RasterCanvas> deferred = newDeferredCanvas(w, h, scale, k.background, {});
      for (int i = 0; i < 40; ++i) {
        const ColorF colour =
            i % 7 == 3 ? k.odd : ColorF{float(u(rng)), float(u(rng)), float(u(rng)), i % 3 ? 1.0f : 0.6f};
        const double x = u(rng) * 70 - 5, y = u(rng) * 55 - 5, cw = u(rng) * 30, ch = u(rng) * 30;
        for (RasterCanvas* c : {grid.get(), deferred.get()}) switch (i % 4) {
            case 0: fillRect(*c, x, y, cw, ch, colour); break;
            case 1:  // a frame: even-odd, vertical edges on both sides of the hole
              fillPolygons(*c,
                           {{{x, y}, {x + cw, y}, {x + cw, y + ch}, {x, y + ch}},
                            {{x + 2, y + 2}, {x + 5, y + 2}, {x + 5, y + 6}, {x + 2, y + 6}}},
                           true, colour);
              break;
            case 2: fillCircle(*c, x, y, cw / 3, colour); break;
            default: drawLine(*c, x, y, x + cw, y + ch, 1 + ch / 10, colour); break;
          }
        // The same rectangle on every row band: rows repeating the ones above.
        if (i == 20)
          for (RasterCanvas* c : {grid.get(), deferred.get()}) fillRect(*c, 10, -1, 13.3, 60, colour);
      }
      const std::vector<uint8_t> want = finish(*grid)->data;
      ASSERT_EQ(finish(*deferred)->data, want);
    }
}

}  // namespace
}  // namespace varno::media
