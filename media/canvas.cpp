#include "media/canvas.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "base/errors.h"

namespace varno::media {

namespace {

struct PolyEdge {
  double x0, y0, x1, y1;
  int64_t winding;
  int64_t index;  // position in edge-list order
};

struct Crossing {
  double x;
  int64_t winding;
  int64_t index;
};

constexpr double kCanvasPi = 3.141592653589793;

// Clamps a double into [lo, hi] before it becomes an integer.
int64_t canvasClampToInt(double v, int64_t lo, int64_t hi) {
  if (!(v >= double(lo))) return lo;  // NaN too
  if (v >= double(hi)) return hi;
  return int64_t(v);
}

}  // namespace

int64_t sampleBytes(int64_t width, int64_t height, int64_t scale) {
  int64_t sw = 0, sh = 0, n = 0, bytes = 0;
  if (width < 0 || height < 0 || __builtin_mul_overflow(width, scale, &sw) ||
      __builtin_mul_overflow(height, scale, &sh) || __builtin_mul_overflow(sw, sh, &n) ||
      __builtin_mul_overflow(n, int64_t{12}, &bytes))
    return -1;
  return bytes;
}

namespace {

Ref<RasterCanvas> makeCanvas(int64_t width, int64_t height, int64_t scale, ColorF background, SampleGrid grid,
                             bool lazy) {
  if (scale < 2) scale = 1;
  const int64_t bytes = sampleBytes(width, height, scale);
  if (bytes < 0 || bytes > kMaxSampleBytes) throw ValueError("surface trop grande");
  Ref<RasterCanvas> c(new RasterCanvas);
  c->image = newImage(width, height, background);
  c->scale = scale;
  c->sampleWidth = width * scale;
  c->sampleHeight = height * scale;
  c->background = background;
  c->lazy = lazy;
  c->samples = std::move(grid);
  c->samples.resize(size_t(c->sampleWidth * c->sampleHeight * 3));
  c->drawnLo.assign(size_t(c->sampleHeight), c->sampleWidth);
  c->drawnHi.assign(size_t(c->sampleHeight), -1);
  return c;
}

// Writes the background into columns lo..hi of sample row y.
void paintBackground(RasterCanvas& c, int64_t y, int64_t lo, int64_t hi) {
  float* s = c.samples.data() + (y * c.sampleWidth + lo) * 3;
  for (int64_t n = hi - lo + 1; n > 0; --n, s += 3) {
    s[0] = c.background.r;
    s[1] = c.background.g;
    s[2] = c.background.b;
  }
}

// Widens row y's drawn columns to take in lo..hi; on a lazy canvas the
// columns newly taken in get the background first.
void reach(RasterCanvas& c, int64_t y, int64_t lo, int64_t hi) {
  int64_t& dlo = c.drawnLo[size_t(y)];
  int64_t& dhi = c.drawnHi[size_t(y)];
  if (dlo > dhi) {
    if (c.lazy) paintBackground(c, y, lo, hi);
    dlo = lo;
    dhi = hi;
    return;
  }
  if (lo < dlo) {
    if (c.lazy) paintBackground(c, y, lo, dlo - 1);
    dlo = lo;
  }
  if (hi > dhi) {
    if (c.lazy) paintBackground(c, y, dhi + 1, hi);
    dhi = hi;
  }
}

typedef float Float4 __attribute__((vector_size(16)));

Float4 load4(const float* p) {
  Float4 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

void store4(float* p, Float4 v) { __builtin_memcpy(p, &v, sizeof v); }

// blend over the samples lo..hi of row y, the same products and sum per
// channel as blend, four samples (three vectors of channels) at a time;
// `from` holds the samples' values, `to` takes the results (the same place,
// or, for samples a lazy canvas has not written yet, a row of background).
struct SpanBlend {
  float keep, r, g, b;
  Float4 p0, p1, p2, k;

  explicit SpanBlend(ColorF color)
      : keep(1.0f - color.a), r(color.r * color.a), g(color.g * color.a), b(color.b * color.a) {
    p0 = Float4{r, g, b, r};
    p1 = Float4{g, b, r, g};
    p2 = Float4{b, r, g, b};
    k = Float4{keep, keep, keep, keep};
  }

  void run(float* s, int64_t n) const {
    for (; n >= 4; n -= 4, s += 12) {
      store4(s, p0 + load4(s) * k);
      store4(s + 4, p1 + load4(s + 4) * k);
      store4(s + 8, p2 + load4(s + 8) * k);
    }
    for (; n > 0; --n, s += 3) {
      s[0] = r + s[0] * keep;
      s[1] = g + s[1] * keep;
      s[2] = b + s[2] * keep;
    }
  }

  // Samples still at the background: one result for all of them.
  void runOnBackground(float* s, int64_t n, ColorF bg) const {
    const float v[3] = {r + bg.r * keep, g + bg.g * keep, b + bg.b * keep};
    const Float4 q0 = {v[0], v[1], v[2], v[0]}, q1 = {v[1], v[2], v[0], v[1]}, q2 = {v[2], v[0], v[1], v[2]};
    for (; n >= 4; n -= 4, s += 12) {
      store4(s, q0);
      store4(s + 4, q1);
      store4(s + 8, q2);
    }
    for (; n > 0; --n, s += 3) {
      s[0] = v[0];
      s[1] = v[1];
      s[2] = v[2];
    }
  }
};

void blendSpan(RasterCanvas& c, int64_t y, int64_t lo, int64_t hi, ColorF color) {
  const SpanBlend blend(color);
  float* row = c.samples.data() + y * c.sampleWidth * 3;
  if (!c.lazy) {
    reach(c, y, lo, hi);
    blend.run(row + lo * 3, hi - lo + 1);
    return;
  }
  // A lazy canvas: the columns outside the drawn ones are blended from the
  // background straight away instead of being written twice.
  int64_t& dlo = c.drawnLo[size_t(y)];
  int64_t& dhi = c.drawnHi[size_t(y)];
  if (dlo > dhi || hi < dlo || lo > dhi) {
    // Apart from the drawn columns: any gap between joins them as background.
    blend.runOnBackground(row + lo * 3, hi - lo + 1, c.background);
    if (dlo <= dhi) {
      if (hi < dlo) paintBackground(c, y, hi + 1, dlo - 1);
      if (lo > dhi) paintBackground(c, y, dhi + 1, lo - 1);
    }
    dlo = std::min(dlo, lo);
    dhi = std::max(dhi, hi);
    return;
  }
  if (lo < dlo) blend.runOnBackground(row + lo * 3, dlo - lo, c.background);
  const int64_t a = std::max(lo, dlo), b = std::min(hi, dhi);
  blend.run(row + a * 3, b - a + 1);
  if (hi > dhi) blend.runOnBackground(row + (dhi + 1) * 3, hi - dhi, c.background);
  dlo = std::min(dlo, lo);
  dhi = std::max(dhi, hi);
}

}  // namespace

Ref<RasterCanvas> newCanvas(int64_t width, int64_t height, int64_t scale, ColorF background) {
  Ref<RasterCanvas> c = makeCanvas(width, height, scale, background, {}, false);
  for (int64_t y = 0; y < c->sampleHeight; ++y)
    if (c->sampleWidth > 0) paintBackground(*c, y, 0, c->sampleWidth - 1);
  return c;
}

Ref<RasterCanvas> newLazyCanvas(int64_t width, int64_t height, int64_t scale, ColorF background, SampleGrid grid) {
  return makeCanvas(width, height, scale, background, std::move(grid), true);
}

void blend(RasterCanvas& c, int64_t sx, int64_t sy, ColorF color) {
  reach(c, sy, sx, sx);
  float* s = &c.samples[size_t((sy * c.sampleWidth + sx) * 3)];
  const float keep = 1.0f - color.a;
  s[0] = color.r * color.a + s[0] * keep;
  s[1] = color.g * color.a + s[1] * keep;
  s[2] = color.b * color.a + s[2] * keep;
}

namespace {

// Charges n units of fill work: refuses them past the canvas's bound, and
// polls once kPollWork units have gone since the last poll.
void chargeWork(RasterCanvas& c, int64_t n) {
  if (c.workLeft >= 0) {
    if (n > c.workLeft)
      throw ValueError("dessin trop coûteux : plus de " + std::to_string(c.workLimit) + " échantillons à remplir");
    c.workLeft -= n;
  }
  if (c.poll) {
    c.sincePoll += n;
    if (c.sincePoll >= kPollWork) {
      c.sincePoll = 0;
      c.poll();
    }
  }
}

// Scanline walk with an active-edge list: `span`(y, lo, hi) for every run
// of samples inside. The crossings of a row are those of the edges with
// y0 ≤ sy < y1, sorted stably by x from edge-list order, which is the
// order (x, edge index): the active list may therefore be in any order,
// and the cost follows the crossings, not the edges × rows. Each row is
// charged its edges, its sort and its samples before they are walked.
template <class Span>
void scanPolygons(RasterCanvas& c, const std::vector<Polygon>& polys, bool evenOdd, Span&& span) {
  const double scale = double(c.scale);
  std::vector<PolyEdge> edges;
  double minY = std::numeric_limits<double>::infinity(), maxY = -minY;
  for (const Polygon& poly : polys) {
    const size_t k = poly.size();
    if (k < 2) continue;
    for (size_t j = 0; j < k; ++j) {
      const PointF& p = poly[j];
      const PointF& q = poly[(j + 1) % k];
      if (p.y == q.y) continue;
      const double px = p.x * scale, py = p.y * scale, qx = q.x * scale, qy = q.y * scale;
      if (!std::isfinite(px) || !std::isfinite(py) || !std::isfinite(qx) || !std::isfinite(qy)) continue;
      PolyEdge e;
      if (py < qy)
        e = {px, py, qx, qy, 1, int64_t(edges.size())};
      else
        e = {qx, qy, px, py, -1, int64_t(edges.size())};
      minY = std::min(minY, e.y0);
      maxY = std::max(maxY, e.y1);
      edges.push_back(e);
    }
  }
  if (edges.empty()) return;
  chargeWork(c, int64_t(edges.size()));
  const int64_t firstRow = canvasClampToInt(std::floor(minY), 0, c.sampleHeight - 1);
  const int64_t lastRow = canvasClampToInt(std::ceil(maxY), -1, c.sampleHeight - 1);
  if (std::floor(minY) > double(c.sampleHeight - 1)) return;

  std::vector<const PolyEdge*> byTop(edges.size());
  for (size_t i = 0; i < edges.size(); ++i) byTop[i] = &edges[i];
  std::stable_sort(byTop.begin(), byTop.end(), [](const PolyEdge* a, const PolyEdge* b) { return a->y0 < b->y0; });
  size_t next = 0;
  std::vector<const PolyEdge*> active;
  std::vector<Crossing> crossings;
  for (int64_t y = firstRow; y <= lastRow; ++y) {
    const double sy = double(y) + 0.5;
    while (next < byTop.size() && byTop[next]->y0 <= sy) active.push_back(byTop[next++]);
    chargeWork(c, 1 + int64_t(active.size()));
    crossings.clear();
    size_t keep = 0;
    for (const PolyEdge* e : active) {
      if (sy >= e->y1) continue;  // ended above this row: dropped for good
      active[keep++] = e;
      double x = e->x0 + (e->x1 - e->x0) * ((sy - e->y0) / (e->y1 - e->y0));
      if (std::isnan(x)) x = e->x0;  // huge finite ends: keep the order total
      crossings.push_back({x, e->winding, e->index});
    }
    active.resize(keep);
    if (crossings.size() < 2) continue;
    chargeWork(c, int64_t(crossings.size()) * int64_t(std::bit_width(crossings.size())));
    std::sort(crossings.begin(), crossings.end(),
              [](const Crossing& a, const Crossing& b) { return a.x < b.x || (a.x == b.x && a.index < b.index); });
    int64_t count = 0;
    for (size_t k = 0; k + 1 < crossings.size(); ++k) {
      count += evenOdd ? 1 : crossings[k].winding;
      const bool inside = evenOdd ? (count & 1) != 0 : count != 0;
      if (!inside) continue;
      const int64_t lo = canvasClampToInt(std::ceil(crossings[k].x - 0.5), 0, c.sampleWidth);
      const int64_t hi = canvasClampToInt(std::ceil(crossings[k + 1].x - 0.5) - 1, -1, c.sampleWidth - 1);
      if (lo > hi) continue;
      chargeWork(c, hi - lo + 1);
      span(y, lo, hi);
    }
  }
}

}  // namespace

void fillPolygons(RasterCanvas& c, const std::vector<Polygon>& polys, bool evenOdd, ColorF color) {
  if (!(color.a > 0.0f) || polys.empty()) return;
  scanPolygons(c, polys, evenOdd, [&](int64_t y, int64_t lo, int64_t hi) { blendSpan(c, y, lo, hi, color); });
}

void fillPolygon(RasterCanvas& c, const Polygon& poly, ColorF color) { fillPolygons(c, {poly}, false, color); }

void fillRect(RasterCanvas& c, double x, double y, double w, double h, ColorF color) {
  fillPolygon(c, {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, color);
}

Polygon ellipsePoints(int64_t n, double cx, double cy, double rx, double ry) {
  if (n <= 0) {
    const double m = std::isnan(ry) ? rx : std::max(rx, ry);
    n = std::max<int64_t>(16, satInt(m * 2.0 * kCanvasPi * 0.5));
  }
  n = std::min(n, kMaxCurvePoints);
  Polygon pts;
  pts.reserve(size_t(n));
  for (int64_t i = 0; i < n; ++i) {
    const double t = double(i) * 2.0 * kCanvasPi / double(n);
    pts.push_back({cx + std::cos(t) * rx, cy + std::sin(t) * ry});
  }
  return pts;
}

void fillCircle(RasterCanvas& c, double cx, double cy, double r, ColorF color) {
  fillPolygon(c, ellipsePoints(0, cx, cy, r, r), color);
}

namespace {

// The points of a stroke drawn in one fill; a longer stroke is cut into
// batches of this many, so that its pieces never all sit in memory.
constexpr size_t kStrokeBatch = 4096;

// The pieces of a stroke for its segments first..last (segment i joins
// point i - 1 to point i mod n) and, with round joins, the discs of its
// points capFirst..capEnd - 1; all turned the same way, so that their
// union is what the non-zero rule fills.
std::vector<Polygon> strokePieces(const RasterCanvas& c, const Polygon& pts, double h, size_t first, size_t last,
                                  size_t capFirst, size_t capEnd) {
  const size_t n = pts.size();
  std::vector<Polygon> pieces;
  for (size_t i = first; i <= last; ++i) {
    const PointF& p = pts[i - 1];
    const PointF& q = pts[i % n];
    const double dx = q.x - p.x, dy = q.y - p.y;
    const double L = std::sqrt(dx * dx + dy * dy);
    if (L < 1e-9) continue;
    const double ox = -dy * h / L, oy = dx * h / L;
    pieces.push_back({{p.x + ox, p.y + oy}, {q.x + ox, q.y + oy}, {q.x - ox, q.y - oy}, {p.x - ox, p.y - oy}});
  }
  if (h * double(c.scale) >= 1.5)
    for (size_t j = capFirst; j < capEnd; ++j) pieces.push_back(ellipsePoints(12, pts[j].x, pts[j].y, h, h));
  for (Polygon& piece : pieces) {
    const size_t k = piece.size();
    double s = 0;
    for (size_t j = 1; j <= k; ++j) {
      const PointF& a = piece[j - 1];
      const PointF& b = piece[j % k];
      s += a.x * b.y - b.x * a.y;
    }
    if (s < 0) std::reverse(piece.begin(), piece.end());
  }
  return pieces;
}

}  // namespace

void strokePolyline(RasterCanvas& c, const Polygon& pts, bool closed, double width, ColorF color) {
  if (pts.empty() || !(width > 0) || !(color.a > 0.0f)) return;
  const double h = width * 0.5;
  const size_t n = pts.size();
  const size_t last = closed ? n : n - 1;
  if (n <= kStrokeBatch) {
    fillPolygons(c, strokePieces(c, pts, h, 1, last, 0, n), false, color);
    return;
  }
  // A long stroke: each batch marks the samples it covers on a mask of the
  // rows the stroke can reach, then every marked sample is blended once, as
  // one fill of all the pieces would.
  double minY = std::numeric_limits<double>::infinity(), maxY = -minY;
  for (const PointF& p : pts) {
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  const double scale = double(c.scale);
  const int64_t rowLo = canvasClampToInt(std::floor((minY - h) * scale), 0, c.sampleHeight);
  const int64_t rowHi = canvasClampToInt(std::ceil((maxY + h) * scale), -1, c.sampleHeight - 1);
  if (rowLo > rowHi) return;
  chargeWork(c, (rowHi - rowLo + 1) * c.sampleWidth);
  std::vector<uint8_t> mask(size_t((rowHi - rowLo + 1) * c.sampleWidth), 0);
  for (size_t b = 0; b < std::max(last, n); b += kStrokeBatch) {
    const size_t end = b + kStrokeBatch;
    const std::vector<Polygon> pieces = strokePieces(c, pts, h, b + 1, std::min(last, end), b, std::min(n, end));
    scanPolygons(c, pieces, false, [&](int64_t y, int64_t lo, int64_t hi) {
      if (y < rowLo || y > rowHi) return;  // NaN points: outside the rows counted
      std::fill_n(mask.begin() + (y - rowLo) * c.sampleWidth + lo, hi - lo + 1, uint8_t{1});
    });
  }
  for (int64_t y = rowLo; y <= rowHi; ++y) {
    const uint8_t* row = mask.data() + (y - rowLo) * c.sampleWidth;
    for (int64_t sx = 0; sx < c.sampleWidth; ++sx) {
      if (!row[sx]) continue;
      const int64_t lo = sx;
      while (sx + 1 < c.sampleWidth && row[sx + 1]) ++sx;
      blendSpan(c, y, lo, sx, color);
    }
  }
}

void drawLine(RasterCanvas& c, double x1, double y1, double x2, double y2, double width, ColorF color) {
  strokePolyline(c, {{x1, y1}, {x2, y2}}, false, width, color);
}

namespace {

// A pixel's bytes from the sums of its samples: the rounding average.
void resolvePixel(const float sum[3], float inv, uint8_t* out) {
  for (int ch = 0; ch < 3; ++ch) {
    const float v = sum[ch] * inv * 255.0f;
    double d = double(v) + 0.5;
    if (!(d > 0)) d = 0;
    if (d > 255) d = 255;
    out[ch] = uint8_t(d);
  }
}

}  // namespace

namespace {

// The pixels x0..x1 of one image row from the s sample rows `rows` (each
// indexed by sample column), summed sub-row by sub-row, column by column.
// S is the scale when known at compile time (0: use s).
template <int64_t S>
void resolveRow(const float* const* rows, int64_t s, int64_t x0, int64_t x1, float inv, uint8_t* out) {
  const int64_t n = S ? S : s;
  for (int64_t x = x0; x <= x1; ++x) {
    float r = 0, g = 0, b = 0;
    for (int64_t sy = 0; sy < n; ++sy) {
      const float* p = rows[sy] + x * n * 3;
      for (int64_t k = 0; k < n; ++k) {
        r += p[k * 3];
        g += p[k * 3 + 1];
        b += p[k * 3 + 2];
      }
    }
    const float sum[3] = {r, g, b};
    resolvePixel(sum, inv, out + x * 3);
  }
}

}  // namespace

Ref<RasterImage> finish(RasterCanvas& c) {
  RasterImage& img = *c.image;
  const int64_t s = c.scale;
  const float inv = 1.0f / float(s * s);
  const float bg[3] = {c.background.r, c.background.g, c.background.b};
  // Pixels no drawing reached hold s × s background samples: their bytes,
  // summed in the same order, are the same for all of them.
  uint8_t plain[3];
  {
    float sum[3] = {0, 0, 0};
    for (int64_t n = 0; n < s * s; ++n)
      for (int ch = 0; ch < 3; ++ch) sum[ch] += bg[ch];
    resolvePixel(sum, inv, plain);
  }
  std::vector<const float*> rows(static_cast<size_t>(s));
  // A pixel some of whose samples were never drawn: each sample read from
  // the grid or taken as the background, in the same order.
  auto resolveEdge = [&](int64_t y, int64_t x, uint8_t* o) {
    float sum[3] = {0, 0, 0};
    for (int64_t sy = y * s; sy < y * s + s; ++sy) {
      const int64_t lo = c.drawnLo[size_t(sy)], hi = c.drawnHi[size_t(sy)];
      const float* row = c.samples.data() + sy * c.sampleWidth * 3;
      for (int64_t sx = x * s; sx < x * s + s; ++sx) {
        const bool drawn = sx >= lo && sx <= hi;
        for (int ch = 0; ch < 3; ++ch) sum[ch] += drawn ? row[sx * 3 + ch] : bg[ch];
      }
    }
    resolvePixel(sum, inv, o);
  };
  for (int64_t y = 0; y < img.height; ++y) {
    // The pixels of this row that some drawing reached, x0..x1, and those
    // all of whose samples were drawn, i0..i1.
    int64_t x0 = img.width, x1 = -1, i0 = 0, i1 = img.width - 1;
    for (int64_t k = 0; k < s; ++k) {
      const int64_t sy = y * s + k, lo = c.drawnLo[size_t(sy)], hi = c.drawnHi[size_t(sy)];
      rows[size_t(k)] = c.samples.data() + sy * c.sampleWidth * 3;
      if (lo > hi) {
        i0 = img.width;
        continue;
      }
      x0 = std::min(x0, lo / s);
      x1 = std::max(x1, hi / s);
      i0 = std::max(i0, (lo + s - 1) / s);
      i1 = std::min(i1, (hi + 1) / s - 1);
    }
    uint8_t* out = &img.data[size_t(y * img.width * 3)];
    for (int64_t x = 0; x < img.width; ++x) {
      if (x >= x0 && x <= x1) {
        x = x1;
        continue;
      }
      out[x * 3] = plain[0];
      out[x * 3 + 1] = plain[1];
      out[x * 3 + 2] = plain[2];
    }
    if (x0 > x1) continue;
    if (i0 > i1) {
      i0 = x1 + 1;
      i1 = x1;
    }
    for (int64_t x = x0; x < i0; ++x) resolveEdge(y, x, out + x * 3);
    if (i0 <= i1) {
      if (s == 3)
        resolveRow<3>(rows.data(), s, i0, i1, inv, out);
      else if (s == 1)
        resolveRow<1>(rows.data(), s, i0, i1, inv, out);
      else
        resolveRow<0>(rows.data(), s, i0, i1, inv, out);
    }
    for (int64_t x = std::max(i1 + 1, i0); x <= x1; ++x) resolveEdge(y, x, out + x * 3);
  }
  return c.image;
}

}  // namespace varno::media
