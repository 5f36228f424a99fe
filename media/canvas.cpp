#include "media/canvas.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "base/errors.h"
#include "media/sample_rows.h"
#include "media/sample_runs.h"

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
  const PolyEdge* edge;
};

constexpr double kCanvasPi = 3.141592653589793;

// Clamps a double into [lo, hi] before it becomes an integer.
int64_t canvasClampToInt(double v, int64_t lo, int64_t hi) {
  if (!(v >= double(lo))) return lo;  // NaN too
  if (v >= double(hi)) return hi;
  return int64_t(v);
}

// canvasClampToInt(std::ceil(v), lo, hi) without calling ceil, which
// without SSE4.1 is a long sequence, twice per span of every fill: ceil(v)
// is below lo exactly when v <= lo - 1 (NaN too), at least hi when
// v > hi - 1; between them v is small and truncating it gives its ceiling
// or one less.
inline int64_t ceilClampToInt(double v, int64_t lo, int64_t hi) {
  if (!(v > double(lo) - 1)) return lo;
  if (v > double(hi) - 1) return hi;
  const int64_t t = int64_t(v);
  return double(t) < v ? t + 1 : t;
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

// blankImage: the image's bytes left at zero rather than the background's,
// for a canvas whose finish writes every pixel before anyone reads one.
Ref<RasterCanvas> makeCanvas(int64_t width, int64_t height, int64_t scale, ColorF background, bool blankImage) {
  if (scale < 2) scale = 1;
  const int64_t bytes = sampleBytes(width, height, scale);
  if (bytes < 0 || bytes > kMaxSampleBytes) throw ValueError("surface trop grande");
  Ref<RasterCanvas> c(new RasterCanvas);
  if (blankImage) {
    checkPictureSize(width, height, "image trop grande");
    c->image = Ref<RasterImage>(new RasterImage);
    c->image->width = width;
    c->image->height = height;
    c->image->data.resize(size_t(width * height * 3));
  } else {
    c->image = newImage(width, height, background);
  }
  c->scale = scale;
  c->sampleWidth = width * scale;
  c->sampleHeight = height * scale;
  c->background = background;
  return c;
}

void makeGrid(RasterCanvas& c) {
  c.samples.resize(size_t(c.sampleWidth * c.sampleHeight * 3));
  c.drawnLo.assign(size_t(c.sampleHeight), c.sampleWidth);
  c.drawnHi.assign(size_t(c.sampleHeight), -1);
}

float* gridRow(RasterCanvas& c, int64_t y) { return c.samples.data() + y * c.sampleWidth * 3; }

// Blends the recorded spans into the grid and goes on from it lazily.
void stopDeferring(RasterCanvas& c) {
  c.deferred = false;
  c.lazy = true;
  makeGrid(c);
  for (const RasterCanvas::Span& sp : c.spans)
    blendRow(gridRow(c, sp.y), c.drawnLo[size_t(sp.y)], c.drawnHi[size_t(sp.y)], sp.lo, sp.hi, c.spanColors[sp.color],
             c.background, true);
  c.spans = {};
  c.spanColors = {};
}

// blend over the samples lo..hi of row y (recorded on a deferred canvas).
void blendSpan(RasterCanvas& c, int64_t y, int64_t lo, int64_t hi, ColorF color) {
  if (c.deferred) {
    if (c.spanColors.empty() || std::memcmp(&c.spanColors.back(), &color, sizeof color) != 0)
      c.spanColors.push_back(color);
    c.spans.push_back({int32_t(y), int32_t(lo), int32_t(hi), uint32_t(c.spanColors.size() - 1)});
    if (c.spans.size() > c.maxDeferred) stopDeferring(c);
    return;
  }
  blendRow(gridRow(c, y), c.drawnLo[size_t(y)], c.drawnHi[size_t(y)], lo, hi, color, c.background, c.lazy);
}

}  // namespace

Ref<RasterCanvas> newCanvas(int64_t width, int64_t height, int64_t scale, ColorF background) {
  Ref<RasterCanvas> c = makeCanvas(width, height, scale, background, false);
  makeGrid(*c);
  for (int64_t y = 0; y < c->sampleHeight; ++y) paintBackgroundRow(gridRow(*c, y), 0, c->sampleWidth - 1, background);
  return c;
}

Ref<RasterCanvas> newDeferredCanvas(int64_t width, int64_t height, int64_t scale, ColorF background, SampleGrid grid,
                                    std::vector<RasterCanvas::Span> spans) {
  Ref<RasterCanvas> c = makeCanvas(width, height, scale, background, true);
  c->samples = std::move(grid);
  c->samples.clear();
  c->spans = std::move(spans);
  c->spans.clear();
  c->deferred = true;
  // Spans take 16 bytes: up to a quarter of the grid's bytes, and at least
  // enough for a page of ordinary shapes.
  c->maxDeferred = size_t(std::max<int64_t>(65536, sampleBytes(width, height, c->scale) / 64));
  return c;
}

void blend(RasterCanvas& c, int64_t sx, int64_t sy, ColorF color) { blendSpan(c, sy, sx, sx, color); }

namespace {

[[noreturn]] __attribute__((noinline)) void refuseWork(const RasterCanvas& c) {
  throw ValueError("dessin trop coûteux : plus de " + std::to_string(c.workLimit) + " échantillons à remplir");
}

// Charges n units of fill work: refuses them past the canvas's bound, and
// polls once kPollWork units have gone since the last poll. Called a few
// times per row of every fill: inline, its rare paths out of line.
inline void chargeWork(RasterCanvas& c, int64_t n) {
  if (c.workLeft >= 0) {
    if (n > c.workLeft) refuseWork(c);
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

// The vectors of a scan, kept by each thread from one fill to the next. A
// scan takes them for its length and gives them back: a fill started from
// inside another (a poll that draws) finds none and makes its own.
struct ScanScratch {
  std::vector<PolyEdge> edges;
  std::vector<const PolyEdge*> byTop, active;
  std::vector<Crossing> crossings;
  std::vector<std::pair<int64_t, int64_t>> rowSpans;  // a row's runs, joined
};
thread_local ScanScratch scanScratch;

struct ScanLease {
  ScanScratch z = std::move(scanScratch);
  ~ScanLease() { scanScratch = std::move(z); }
};

bool crossesBefore(const Crossing& a, const Crossing& b) { return a.x < b.x || (a.x == b.x && a.index < b.index); }

// Sorts a row's crossings. They come in the order of the row above's
// (the active list is kept in it), which a row moves little: insertion
// sort, until it has moved a few times the crossings' count, when the
// whole row is sorted at once. The order is total, so either way gives
// the same row.
void sortCrossings(std::vector<Crossing>& cr) {
  const size_t n = cr.size();
  size_t moves = 0;
  const size_t limit = 4 * n + 32;
  for (size_t i = 1; i < n; ++i) {
    if (!crossesBefore(cr[i], cr[i - 1])) continue;
    const Crossing t = cr[i];
    size_t j = i;
    for (; j > 0 && crossesBefore(t, cr[j - 1]); --j) cr[j] = cr[j - 1];
    cr[j] = t;
    moves += i - j;
    if (moves > limit) {
      std::sort(cr.begin(), cr.end(), crossesBefore);
      return;
    }
  }
}

// Scanline walk with an active-edge list: `span`(y, lo, hi) for every run
// of samples inside (neighbouring runs of one row given as one). The
// crossings of a row are those of the edges with y0 ≤ sy < y1, sorted
// stably by x from edge-list order, which is the order (x, edge index);
// the cost follows the crossings, not the edges × rows. Each row is
// charged its edges, its sort and its samples before they are walked.
template <class Span>
void scanPolygons(RasterCanvas& c, const std::vector<Polygon>& polys, bool evenOdd, Span&& span) {
  const double scale = double(c.scale);
  ScanLease lease;
  std::vector<PolyEdge>& edges = lease.z.edges;
  edges.clear();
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

  std::vector<const PolyEdge*>& byTop = lease.z.byTop;
  byTop.resize(edges.size());
  for (size_t i = 0; i < edges.size(); ++i) byTop[i] = &edges[i];
  std::stable_sort(byTop.begin(), byTop.end(), [](const PolyEdge* a, const PolyEdge* b) { return a->y0 < b->y0; });
  size_t next = 0;
  // The active edges, in the order of the last row's crossings (new ones
  // at the end).
  std::vector<const PolyEdge*>& active = lease.z.active;
  std::vector<Crossing>& crossings = lease.z.crossings;
  std::vector<std::pair<int64_t, int64_t>>& rowSpans = lease.z.rowSpans;
  active.clear();
  for (int64_t y = firstRow; y <= lastRow; ++y) {
    const double sy = double(y) + 0.5;
    while (next < byTop.size() && byTop[next]->y0 <= sy) active.push_back(byTop[next++]);
    chargeWork(c, 1 + int64_t(active.size()));
    // Crossings written field by field in place: a whole one built aside
    // and copied in is read back in other widths than it was written in,
    // which stalls the store.
    if (crossings.size() < active.size()) crossings.resize(active.size());
    Crossing* cross = crossings.data();
    size_t keep = 0;
    bool vertical = true;
    for (const PolyEdge* e : active) {
      if (sy >= e->y1) continue;  // ended above this row: dropped for good
      vertical = vertical && e->x0 == e->x1;
      double x = e->x0 + (e->x1 - e->x0) * ((sy - e->y0) / (e->y1 - e->y0));
      if (std::isnan(x)) x = e->x0;  // huge finite ends: keep the order total
      Crossing& cr = cross[keep];
      cr.x = x;
      cr.winding = e->winding;
      cr.index = e->index;
      cr.edge = e;
      active[keep++] = e;
    }
    active.resize(keep);
    crossings.resize(keep);
    if (crossings.size() < 2) continue;
    chargeWork(c, int64_t(crossings.size()) * int64_t(std::bit_width(crossings.size())));
    // The row's runs first: the samples between two crossings in order,
    // once the count after the first says they are inside (a run that
    // starts where the last ended joins it); then their samples are
    // charged, and the runs drawn.
    rowSpans.clear();
    int64_t rowSamples = 0;
    auto column = [&](const Crossing& a) { return ceilClampToInt(a.x - 0.5, 0, c.sampleWidth); };
    auto between = [&](int64_t lo, int64_t hi) {
      if (lo > hi) return;
      rowSamples += hi - lo + 1;
      if (!rowSpans.empty() && lo == rowSpans.back().second + 1)
        rowSpans.back().second = hi;
      else
        rowSpans.push_back({lo, hi});
    };
    // Two crossings, the usual row of a convex shape, need one comparison
    // (and no swap: reading back crossings just written in another width
    // stalls).
    if (crossings.size() == 2) {
      const bool swapped = crossesBefore(crossings[1], crossings[0]);
      const Crossing& a = crossings[swapped ? 1 : 0];
      const Crossing& b = crossings[swapped ? 0 : 1];
      if (evenOdd || a.winding != 0) between(column(a), column(b) - 1);
      if (swapped) std::swap(active[0], active[1]);
    } else {
      sortCrossings(crossings);
      int64_t count = 0, from = column(crossings[0]);
      for (size_t k = 0; k + 1 < crossings.size(); ++k) {
        count += evenOdd ? 1 : crossings[k].winding;
        const int64_t to = column(crossings[k + 1]);
        if (evenOdd ? (count & 1) != 0 : count != 0) between(from, to - 1);
        from = to;
      }
      for (size_t k = 0; k < crossings.size(); ++k) active[k] = crossings[k].edge;
    }
    if (rowSamples > 0) chargeWork(c, rowSamples);
    for (const auto& [lo, hi] : rowSpans) span(y, lo, hi);
    // Vertical edges cross every row at the same x (x0 + 0 × t): until an
    // edge ends or a new one starts, the rows below are this one again,
    // each charged the same work.
    if (!vertical) continue;
    double ends = std::numeric_limits<double>::infinity();
    for (const PolyEdge* e : active) ends = std::min(ends, e->y1);
    const double starts = next < byTop.size() ? byTop[next]->y0 : std::numeric_limits<double>::infinity();
    const int64_t rowWork =
        1 + int64_t(crossings.size()) * (1 + int64_t(std::bit_width(crossings.size()))) + rowSamples;
    while (y < lastRow && double(y + 1) + 0.5 < ends && double(y + 1) + 0.5 < starts) {
      ++y;
      chargeWork(c, rowWork);
      for (const auto& [lo, hi] : rowSpans) span(y, lo, hi);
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

// Whether two rows recorded the same spans (positions and colours, in the
// same order): their samples are then the same.
bool sameSpans(const RasterCanvas::Span* a, const RasterCanvas::Span* aEnd, const RasterCanvas::Span* b,
               const RasterCanvas::Span* bEnd) {
  if (aEnd - a != bEnd - b) return false;
  for (; a != aEnd; ++a, ++b)
    if (a->lo != b->lo || a->hi != b->hi || a->color != b->color) return false;
  return true;
}

// What a thread's finishes of deferred canvases keep from one to the next,
// so that a render in a running program allocates little.
struct DeferredScratch {
  std::vector<uint32_t> start;
  std::vector<RasterCanvas::Span> sorted;
  RunComposer composer;
  std::vector<SampleRuns> rows;
  std::vector<const SampleRuns*> rowOf;
};
thread_local DeferredScratch deferredScratch;

// A deferred canvas's finish: its spans sorted by sample row (stably, so
// each row keeps their drawing order), each row composed into runs of
// equal samples, and the runs of an image row's sample rows resolved. A
// sample row that recorded the same spans as the one above takes its runs,
// and an image row whose sample rows all match the row above's takes its
// bytes.
void finishDeferred(RasterCanvas& c) {
  RasterImage& img = *c.image;
  const int64_t s = c.scale;
  DeferredScratch& z = deferredScratch;
  z.start.assign(size_t(c.sampleHeight) + 1, 0);
  for (const RasterCanvas::Span& sp : c.spans) ++z.start[size_t(sp.y) + 1];
  for (size_t y = 1; y < z.start.size(); ++y) z.start[y] += z.start[y - 1];
  z.sorted.resize(c.spans.size());
  {
    std::vector<uint32_t> next(z.start.begin(), z.start.end() - 1);
    for (const RasterCanvas::Span& sp : c.spans) z.sorted[next[size_t(sp.y)]++] = sp;
  }
  // Finite background, and colours that keep samples finite: opaque spans
  // may then be written without reading what they cover.
  bool bounded = blendsStayFinite({c.background.r, c.background.g, c.background.b, 1});
  for (const ColorF& colour : c.spanColors) bounded = bounded && blendsStayFinite(colour);
  z.composer.start(c.sampleWidth, c.background, c.spanColors, bounded);
  z.rows.resize(size_t(s));
  z.rowOf.assign(size_t(s), nullptr);
  const float inv = 1.0f / float(s * s);
  const RasterCanvas::Span* spans = z.sorted.data();
  bool aboveAlike = false;  // the image row above: its sample rows all the same
  for (int64_t py = 0; py < img.height; ++py) {
    bool sameAsAbove = py > 0, alike = true;
    for (int64_t k = 0; k < s; ++k) {
      const int64_t y = py * s + k;
      const RasterCanvas::Span* b = spans + z.start[size_t(y)];
      const RasterCanvas::Span* e = spans + z.start[size_t(y) + 1];
      const bool same = y > 0 && sameSpans(spans + z.start[size_t(y) - 1], b, b, e);
      if (!same) {
        z.composer.compose(b, size_t(e - b), z.rows[size_t(k)]);
        z.rowOf[size_t(k)] = &z.rows[size_t(k)];
        sameAsAbove = false;
        if (k > 0) alike = false;
      } else if (k > 0) {
        z.rowOf[size_t(k)] = z.rowOf[size_t(k) - 1];
      } else {
        // The last sample row above may live in any of the rows' storage:
        // copied into the first, which no later row of this image row
        // takes without writing it.
        if (z.rowOf[size_t(s) - 1] != &z.rows[0]) z.rows[0] = *z.rowOf[size_t(s) - 1];
        z.rowOf[0] = &z.rows[0];
      }
    }
    uint8_t* out = &img.data[size_t(py * img.width * 3)];
    if (sameAsAbove && alike && aboveAlike)
      std::memcpy(out, out - img.width * 3, size_t(img.width * 3));
    else
      resolveRuns(z.rowOf.data(), s, img.width, inv, out);
    aboveAlike = alike;
  }
  // A drawing of millions of spans does not leave its sorted copy held.
  if (z.sorted.capacity() * sizeof(RasterCanvas::Span) > (size_t{16} << 20)) z.sorted = {};
}

}  // namespace

Ref<RasterImage> finish(RasterCanvas& c) {
  RasterImage& img = *c.image;
  if (c.deferred) {
    finishDeferred(c);
    return c.image;
  }
  const int64_t s = c.scale;
  const RowResolver resolver(s, c.background);
  std::vector<const float*> rows(static_cast<size_t>(s));
  for (int64_t y = 0; y < img.height; ++y) {
    for (int64_t k = 0; k < s; ++k) rows[size_t(k)] = gridRow(c, y * s + k);
    resolver.resolve(rows.data(), &c.drawnLo[size_t(y * s)], &c.drawnHi[size_t(y * s)], img.width,
                     &img.data[size_t(y * img.width * 3)]);
  }
  return c.image;
}

}  // namespace varno::media
