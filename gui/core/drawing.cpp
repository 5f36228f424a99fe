#include "gui/core/drawing.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

#include "gui/core/numeric.h"

namespace kbgui {

namespace {

// No renderer has a target this large (SDL's textures stop at 16384). What
// lies outside it can never be seen, so loops stop at its edge and
// geometry beyond it is cut to it before it reaches SDL as float32.
constexpr Rect kCanvas{-100000.0, -100000.0, 200000.0, 200000.0};

// Index counts beyond this are not exact in a double; a ring or a line with
// more steps than this is far beyond any canvas and is left out.
constexpr double kMaxSteps = 4503599627370496.0;  // 2^52

constexpr double kPi = std::numbers::pi;

bool insideCanvas(double x, double y) {
  return x >= kCanvas.x && x <= kCanvas.x + kCanvas.w && y >= kCanvas.y && y <= kCanvas.y + kCanvas.h;
}

SDL_FRect toFRect(const Rect& r) {
  return {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.w), static_cast<float>(r.h)};
}

// A closed range of step indexes.
struct IndexRange {
  std::int64_t lo, hi;
};

// The visible area in whole pixels, with a margin that covers the renderer's
// own rounding of spans, lines and points.
struct PixelBox {
  double left, top, right, bottom;
  bool contains(double x, double y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

PixelBox pixelBox(const Rect& v) {
  return {std::floor(v.x) - 2, std::floor(v.y) - 2, std::ceil(v.x + v.w) + 2, std::ceil(v.y + v.h) + 2};
}

// The indexes k in [kFirst, kLast] whose point P(k * perStep), with
// P(a) = (cx + ex cos a, cy + ey sin a), can lie in the box: the angles at
// which P crosses the box's edges cut [a0, a1] into arcs that are wholly in
// or wholly out; the in-arcs become index ranges, widened for the rounding
// of acos and asin near tangents. When the whole arc is in the box the
// single range is [kFirst, kLast]: every point is drawn.
std::vector<IndexRange> arcIndexes(double cx, double cy, double ex, double ey, double perStep, std::int64_t kFirst,
                                   std::int64_t kLast, const PixelBox& box) {
  double a0 = kFirst * perStep, a1 = kLast * perStep;
  std::vector<double> cuts{a0, a1};
  auto addAngle = [&](double a) {
    // Bring a into [a0, a0 + 2 pi) and keep it when it lies in [a0, a1].
    double t = std::fmod(a - a0, 2 * kPi);
    if (t < 0) t += 2 * kPi;
    if (a0 + t <= a1) cuts.push_back(a0 + t);
  };
  // Crossings with x = bx: cos a = d / ex, and with y = by: sin a = d / ey.
  // The other coordinate's magnitude is sqrt((|e| - |d|)(|e| + |d|)) / |e|,
  // whose factors are exact even when d is close to e (a crossing near a
  // tangent, where acos and asin would lose half their digits).
  auto other = [](double d, double e) {
    const double ad = std::abs(d), ae = std::abs(e);
    return ad > ae ? -1.0 : std::sqrt((ae - ad) * (ae + ad)) / ae;
  };
  for (double bx : {box.left, box.right}) {
    const double d = bx - cx, sm = other(d, ex);
    if (sm < 0) continue;
    addAngle(std::atan2(sm, d / ex));
    addAngle(std::atan2(-sm, d / ex));
  }
  for (double by : {box.top, box.bottom}) {
    const double d = by - cy, cm = other(d, ey);
    if (cm < 0) continue;
    addAngle(std::atan2(d / ey, cm));
    addAngle(std::atan2(d / ey, -cm));
  }
  std::sort(cuts.begin(), cuts.end());
  std::vector<IndexRange> ranges;
  const double total = static_cast<double>(kLast - kFirst + 1);
  const std::int64_t slack = 2 + saturatingInt64(std::ceil(total * 1e-12));
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    double mid = (cuts[i] + cuts[i + 1]) / 2;
    if (!box.contains(cx + ex * std::cos(mid), cy + ey * std::sin(mid))) continue;
    std::int64_t lo = saturatingInt64(std::floor(cuts[i] / perStep)) - slack;
    std::int64_t hi = saturatingInt64(std::ceil(cuts[i + 1] / perStep)) + slack;
    lo = std::max(lo, kFirst);
    hi = std::min(hi, kLast);
    if (lo > hi) continue;
    if (!ranges.empty() && lo <= ranges.back().hi + 1) {
      ranges.back().hi = std::max(ranges.back().hi, hi);
    } else {
      ranges.push_back({lo, hi});
    }
  }
  // A point exactly on a cut (a single-angle arc) is covered by the slack.
  return ranges;
}

bool inRanges(const std::vector<IndexRange>& ranges, std::int64_t k) {
  for (const IndexRange& r : ranges) {
    if (k >= r.lo && k <= r.hi) return true;
  }
  return false;
}

// Visits, in increasing order, every index of the union of some range
// lists, calling f(k) once per index.
template <typename F>
void forEachInUnion(std::vector<IndexRange> all, F&& f) {
  std::sort(all.begin(), all.end(), [](const IndexRange& a, const IndexRange& b) { return a.lo < b.lo; });
  std::int64_t next = INT64_MIN;
  for (const IndexRange& r : all) {
    for (std::int64_t k = std::max(r.lo, next); k <= r.hi; ++k) f(k);
    next = std::max(next, r.hi + 1);
  }
}

// The first index in [lo, hi) for which pred is false, given that pred is
// true up to some index and false from there on; hi when it never fails.
template <typename P>
std::int64_t firstFailing(std::int64_t lo, std::int64_t hi, P&& pred) {
  while (lo < hi) {
    std::int64_t mid = lo + (hi - lo) / 2;
    if (pred(mid)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// The four corners of a box all lie in a convex shape given by its test.
template <typename Inside>
bool boxInside(const PixelBox& b, Inside&& inside) {
  return inside(b.left, b.top) && inside(b.right, b.top) && inside(b.left, b.bottom) && inside(b.right, b.bottom);
}

}  // namespace

// ---------------------------------------------------------------------------
// Geometry

std::string toString(const Rect& r) {
  auto n = [](double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return std::string(buf);
  };
  return "(" + n(r.x) + ", " + n(r.y) + ", " + n(r.w) + ", " + n(r.h) + ")";
}

Rect shrink(const Rect& r, double d) { return shrink(r, d, d); }

Rect shrink(const Rect& r, double dx, double dy) {
  return {r.x + dx, r.y + dy, std::max(r.w - 2 * dx, 0.0), std::max(r.h - 2 * dy, 0.0)};
}

bool containsPoint(const Rect& r, double x, double y) { return r.x <= x && x < r.x + r.w && r.y <= y && y < r.y + r.h; }

Rect intersect(const Rect& a, const Rect& b) {
  double x = std::max(a.x, b.x);
  double y = std::max(a.y, b.y);
  double w = std::max(std::min(a.x + a.w, b.x + b.w) - x, 0.0);
  double h = std::max(std::min(a.y + a.h, b.y + b.h) - y, 0.0);
  return {x, y, w, h};
}

std::shared_ptr<Drawing> newDrawing(SDL_Renderer* renderer) { return std::make_shared<Drawing>(renderer); }

// ---------------------------------------------------------------------------
// Low-level output

void Drawing::setColor(Color col) {
  const int blend = col.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND;
  if (blend != drawBlend) {
    SDL_SetRenderDrawBlendMode(renderer, static_cast<SDL_BlendMode>(blend));
    drawBlend = blend;
  }
  SDL_SetRenderDrawColor(renderer, col.r, col.g, col.b, col.a);
}

namespace {

// One filled rectangle as SDL takes it, cut to the canvas only when it
// reaches past it (so that ordinary rectangles reach SDL exactly as
// given); false when nothing of it is left.
bool canvasRect(Rect r, SDL_FRect& out) {
  if (!insideCanvas(r.x, r.y) || !insideCanvas(r.x + r.w, r.y + r.h)) {
    r = intersect(r, kCanvas);
    if (r.w <= 0 || r.h <= 0) return false;
  }
  out = toFRect(r);
  return true;
}

void renderFill(Drawing& d, const Rect& r) {
  SDL_FRect f;
  if (!canvasRect(r, f)) return;
  d.beforeShape(f);
  d.clipFor(f, 0);
  SDL_RenderFillRect(d.renderer, &f);
}

// The box of a shape's spans and points.
SDL_FRect boundsOf(const std::vector<SDL_FRect>& spans, const std::vector<SDL_FPoint>& points) {
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const SDL_FRect& f : spans) {
    x0 = std::min(x0, f.x);
    y0 = std::min(y0, f.y);
    x1 = std::max(x1, f.x + f.w);
    y1 = std::max(y1, f.y + f.h);
  }
  for (const SDL_FPoint& p : points) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x + 1);
    y1 = std::max(y1, p.y + 1);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

// A shape's batch is sent early once this long: one colour throughout, so
// the pixels are the same, and a huge shape holds little memory.
constexpr std::size_t kBatchLimit = 16384;

// Gathers the spans and points of one shape (see Drawing::batchDepth);
// shapes built from other shapes nest, and the outermost one sends them.
class ShapeBatch {
 public:
  explicit ShapeBatch(Drawing& d) : d_(d) { ++d_.batchDepth; }
  ~ShapeBatch() {
    if (--d_.batchDepth == 0) d_.flushBatches();
  }
  ShapeBatch(const ShapeBatch&) = delete;
  ShapeBatch& operator=(const ShapeBatch&) = delete;

 private:
  Drawing& d_;
};

// One line, cut to the canvas (Liang-Barsky) only when an end lies past it.
void renderLine(Drawing& d, double x1, double y1, double x2, double y2) {
  if (!insideCanvas(x1, y1) || !insideCanvas(x2, y2)) {
    double dx = x2 - x1, dy = y2 - y1, t0 = 0, t1 = 1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 - kCanvas.x, kCanvas.x + kCanvas.w - x1, y1 - kCanvas.y, kCanvas.y + kCanvas.h - y1};
    for (int i = 0; i < 4; ++i) {
      if (p[i] == 0) {
        if (q[i] < 0) return;
        continue;
      }
      double t = q[i] / p[i];
      if (p[i] < 0) {
        t0 = std::max(t0, t);
      } else {
        t1 = std::min(t1, t);
      }
    }
    if (t0 > t1) return;
    double nx1 = x1 + t0 * dx, ny1 = y1 + t0 * dy;
    x2 = x1 + t1 * dx;
    y2 = y1 + t1 * dy;
    x1 = nx1;
    y1 = ny1;
  }
  const SDL_FRect box{static_cast<float>(std::min(x1, x2)), static_cast<float>(std::min(y1, y2)),
                      static_cast<float>(std::abs(x2 - x1)), static_cast<float>(std::abs(y2 - y1))};
  d.beforeShape(box);
  d.clipFor(box, 1);
  SDL_RenderLine(d.renderer, static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                 static_cast<float>(y2));
}

}  // namespace

void Drawing::span(double x, double y, double w) {
  if (batchDepth == 0) {
    renderFill(*this, {x, y, w, 1});
    return;
  }
  SDL_FRect f;
  if (canvasRect({x, y, w, 1}, f)) spanBatch.push_back(f);
  if (spanBatch.size() >= kBatchLimit) flushBatches();
}

void Drawing::point(double x, double y) {
  if (batchDepth == 0) {
    const SDL_FRect box{static_cast<float>(x), static_cast<float>(y), 1, 1};
    beforeShape(box);
    clipFor(box, 1);
    SDL_RenderPoint(renderer, static_cast<float>(x), static_cast<float>(y));
    return;
  }
  pointBatch.push_back({static_cast<float>(x), static_cast<float>(y)});
  if (pointBatch.size() >= kBatchLimit) flushBatches();
}

void Drawing::flushBatches() {
  // A shape gathers spans or points, never both, so the order between the
  // two lists does not matter; each list keeps its own order.
  if (spanBatch.empty() && pointBatch.empty()) return;
  const SDL_FRect box = boundsOf(spanBatch, pointBatch);
  beforeShape(box);
  clipFor(box, pointBatch.empty() ? 0 : 1);
  if (!spanBatch.empty()) {
    SDL_RenderFillRects(renderer, spanBatch.data(), static_cast<int>(spanBatch.size()));
    spanBatch.clear();
  }
  if (!pointBatch.empty()) {
    SDL_RenderPoints(renderer, pointBatch.data(), static_cast<int>(pointBatch.size()));
    pointBatch.clear();
  }
}

Rect Drawing::visibleArea() const { return intersect(clipRect(), kCanvas); }

void Drawing::clearWith(Color col) {
  flushTexts();
  setColor(col);
  SDL_RenderClear(renderer);
}

// ---------------------------------------------------------------------------
// Clipping

void Drawing::pushClip(const Rect& r) {
  clipStack.push_back(clipStack.empty() ? r : intersect(clipStack.back(), r));
  applyClip(1.0);
}

void Drawing::popClip() {
  if (!clipStack.empty()) clipStack.pop_back();
  applyClip(1.0);
}

void Drawing::applyClip(double scale) {
  clippedOut = false;
  std::optional<SDL_Rect> clip;
  if (!clipStack.empty()) {
    const Rect& c = clipStack.back();
    // A clip that is not a finite rectangle of at least half a pixel hides
    // everything.
    if (!(c.w >= 0.5 && c.h >= 0.5) || !allFinite(c.x, c.y, c.w, c.h)) {
      clippedOut = true;
      clip = SDL_Rect{0, 0, 1, 1};
    } else {
      clip = SDL_Rect{saturatingInt(std::floor(c.x / scale)), saturatingInt(std::floor(c.y / scale)),
                      std::max(1, saturatingInt(std::ceil(c.w / scale))),
                      std::max(1, saturatingInt(std::ceil(c.h / scale)))};
    }
  }
  if (scale == 1.0) {
    wantedClip = clip;
  } else {
    sendClip(clip);
  }
}

namespace {

// Whether every pixel of [x0, x1) x [y0, y1) lies inside c.
bool clipHolds(const SDL_Rect& c, double x0, double y0, double x1, double y1) {
  return x0 >= c.x && y0 >= c.y && x1 <= double(c.x) + c.w && y1 <= double(c.y) + c.h;
}

}  // namespace

void Drawing::clipFor(const SDL_FRect& box, int margin, const std::optional<SDL_Rect>& wanted) {
  // The whole pixels the shape may touch: those its edges cross, and the
  // margin's. A box that is not finite fits no clip (the comparisons fail).
  const double x0 = std::floor(double(box.x)) - margin, y0 = std::floor(double(box.y)) - margin;
  const double x1 = std::ceil(double(box.x) + box.w) + margin, y1 = std::ceil(double(box.y) + box.h) + margin;
  if (wanted && !clipHolds(*wanted, x0, y0, x1, y1)) {
    sendClip(wanted);  // the clip cuts the shape: it must be the one
    return;
  }
  if (!sentClip || clipHolds(*sentClip, x0, y0, x1, y1)) return;
  sendClip(std::nullopt);
}

void Drawing::sendClip(const std::optional<SDL_Rect>& clip) {
  if (sameClip(sentClip, clip)) return;
  SDL_SetRenderClipRect(renderer, clip ? &*clip : nullptr);
  sentClip = clip;
}

Rect Drawing::clipRect() const { return clipStack.empty() ? Rect{-1e9, -1e9, 2e9, 2e9} : clipStack.back(); }

bool Drawing::isClippedOut(const Rect& r) const {
  if (clippedOut || !allFinite(r.x, r.y, r.w, r.h)) return true;
  Rect i = intersect(clipRect(), r);
  return !(i.w > 0 && i.h > 0);
}

std::vector<Rect> Drawing::suspendClip() {
  std::vector<Rect> saved = std::move(clipStack);
  clipStack.clear();
  applyClip(1.0);
  return saved;
}

void Drawing::restoreClip(std::vector<Rect> saved) {
  clipStack = std::move(saved);
  applyClip(1.0);
}

// ---------------------------------------------------------------------------
// Shapes

namespace {

bool drawableRect(const Rect& r) { return r.w > 0 && r.h > 0 && allFinite(r.x, r.y, r.w, r.h); }

}  // namespace

void Drawing::fillRect(const Rect& r, Color col) {
  if (col.a == 0 || !drawableRect(r)) return;
  setColor(col);
  renderFill(*this, r);
}

void Drawing::fillRects(const std::vector<Rect>& rs, Color col) {
  if (col.a == 0) return;
  bool colorSet = false;
  ShapeBatch batch(*this);
  for (const Rect& r : rs) {
    if (!drawableRect(r)) continue;
    // A batch of one colour: the colour goes out before its first
    // rectangle, as fillRect would send it.
    if (!colorSet) {
      flushBatches();
      setColor(col);
      colorSet = true;
    }
    SDL_FRect f;
    if (canvasRect(r, f)) spanBatch.push_back(f);
    if (spanBatch.size() >= kBatchLimit) flushBatches();
  }
}

void Drawing::fillRoundRect(const Rect& r, Color col, double radius) {
  if (col.a == 0 || clippedOut || !drawableRect(r)) return;
  const double x = roundHalfAway(r.x), y = roundHalfAway(r.y);
  const double w = roundHalfAway(r.w), h = roundHalfAway(r.h);
  if (std::isnan(radius)) radius = 0;
  radius = std::min(std::max(radius, 0.0), std::min(w, h) * 0.5);
  if (radius < 1) {
    fillRect({x, y, w, h}, col);
    return;
  }
  setColor(col);
  ShapeBatch batch(*this);
  const double k = std::ceil(radius);
  if (h - 2 * k > 0) {
    SDL_FRect body;
    if (canvasRect({x, y + k, w, h - 2 * k}, body)) spanBatch.push_back(body);  // the first entry
  }

  // Corner rows j from the top, mirrored at i = h - 1 - j from the bottom,
  // until the two meet. Only the rows that can be seen are visited; a
  // rounded rectangle inside the clip visits all of them, in order.
  const double jEnd = std::min(k, std::floor((h - 1) / 2) + 1);  // rows j < jEnd have i >= j
  const PixelBox box = pixelBox(visibleArea());
  auto clampRange = [&](double lo, double hi) {
    lo = std::max(lo, 0.0);
    hi = std::min(hi, jEnd - 1);
    return IndexRange{saturatingInt64(lo), saturatingInt64(hi)};
  };
  const IndexRange top = clampRange(std::floor(box.top - y), std::ceil(box.bottom - y));
  const IndexRange bottom = clampRange(std::floor(y + h - 1 - box.bottom), std::ceil(y + h - 1 - box.top));
  std::vector<IndexRange> rows;
  if (top.lo <= top.hi) rows.push_back(top);
  if (bottom.lo <= bottom.hi) rows.push_back(bottom);
  forEachInUnion(rows, [&](std::int64_t jj) {
    const double j = static_cast<double>(jj);
    const double i = h - 1 - j;
    const double dy = radius - (j + 0.5);
    const double inset = dy <= 0 ? 0 : roundHalfAway(radius - std::sqrt(std::max(radius * radius - dy * dy, 0.0)));
    const double sw = std::max(w - 2 * inset, 0.0);
    if (jj >= top.lo && jj <= top.hi) span(x + inset, y + j, sw);
    if (i != j && jj >= bottom.lo && jj <= bottom.hi) span(x + inset, y + i, sw);
  });
}

void Drawing::strokeRoundRect(const Rect& r, Color col, double radius, double width) {
  if (col.a == 0 || clippedOut || !drawableRect(r)) return;
  if (std::isnan(radius)) radius = 0;
  const double rings = std::max(1.0, std::isnan(width) ? 1.0 : roundHalfAway(width));
  const double X = roundHalfAway(r.x), Y = roundHalfAway(r.y);
  const double W = roundHalfAway(r.w), H = roundHalfAway(r.h);
  // Ring i exists while both of its sides stay above one pixel.
  const double ringEnd = std::min(rings, std::ceil((std::min(W, H) - 1) / 2));
  if (!(ringEnd >= 1)) return;
  setColor(col);
  ShapeBatch batch(*this);

  const PixelBox box = pixelBox(visibleArea());
  auto ringRadius = [&](double i) { return std::min(std::max(radius - i, 0.0), std::min(W - 2 * i, H - 2 * i) * 0.5); };
  // Rings are nested one pixel apart: the visible ones run from the first
  // whose inside (less a safety margin) no longer holds the whole visible
  // box to the last whose bounding box still meets it.
  const std::int64_t n = saturatingInt64(ringEnd);
  const std::int64_t first = firstFailing(0, n, [&](std::int64_t ii) {
    const double i = static_cast<double>(ii);
    const double x0 = X + i + 2, y0 = Y + i + 2, w0 = W - 2 * i - 4, h0 = H - 2 * i - 4;
    const double rr = std::max(ringRadius(i) - 2, 0.0);
    if (w0 <= 0 || h0 <= 0) return false;
    return boxInside(box, [&](double px, double py) {
      if (px <= x0 || px >= x0 + w0 || py <= y0 || py >= y0 + h0) return false;
      const double dx = std::max({x0 + rr - px, 0.0, px - (x0 + w0 - rr)});
      const double dy = std::max({y0 + rr - py, 0.0, py - (y0 + h0 - rr)});
      return dx * dx + dy * dy < rr * rr || dx == 0 || dy == 0;
    });
  });
  const std::int64_t last = firstFailing(first, n, [&](std::int64_t ii) {
    const double i = static_cast<double>(ii);
    return X + i <= box.right && X + W - i >= box.left && Y + i <= box.bottom && Y + H - i >= box.top;
  });

  for (std::int64_t ii = first; ii < last; ++ii) {
    const double i = static_cast<double>(ii);
    const double ww = W - 2 * i, hh = H - 2 * i;
    if (ww <= 1 || hh <= 1) break;
    const double x = X + i, y = Y + i;
    const double rr = ringRadius(i);
    const double x2 = x + ww - 1, y2 = y + hh - 1;
    renderLine(*this, x + rr, y, x2 - rr, y);
    renderLine(*this, x + rr, y2, x2 - rr, y2);
    renderLine(*this, x, y + rr, x, y2 - rr);
    renderLine(*this, x2, y + rr, x2, y2 - rr);
    if (rr < 1) continue;
    const double stepsD = std::floor(2 * rr) + 2;
    if (stepsD > kMaxSteps) continue;
    const std::int64_t steps = static_cast<std::int64_t>(stepsD);
    const double per = (kPi / 2) / stepsD;
    // The four corners as P(a) = (cx + ex cos a, cy + ey sin a).
    const double cxs[4] = {x + rr, x2 - rr, x + rr, x2 - rr};
    const double cys[4] = {y + rr, y + rr, y2 - rr, y2 - rr};
    const double exs[4] = {-rr, rr, -rr, rr};
    const double eys[4] = {-rr, -rr, rr, rr};
    std::vector<IndexRange> corner[4];
    std::vector<IndexRange> all;
    for (int c = 0; c < 4; ++c) {
      corner[c] = arcIndexes(cxs[c], cys[c], exs[c], eys[c], per, 0, steps, box);
      all.insert(all.end(), corner[c].begin(), corner[c].end());
    }
    forEachInUnion(all, [&](std::int64_t k) {
      const double a = (static_cast<double>(k) / stepsD) * kPi / 2;
      const double dx = std::cos(a) * rr, dy = std::sin(a) * rr;
      const Point pts[4] = {{x + rr - dx, y + rr - dy},
                            {x2 - rr + dx, y + rr - dy},
                            {x + rr - dx, y2 - rr + dy},
                            {x2 - rr + dx, y2 - rr + dy}};
      for (int c = 0; c < 4; ++c) {
        if (inRanges(corner[c], k) && box.contains(pts[c].x, pts[c].y)) point(pts[c].x, pts[c].y);
      }
    });
  }
}

void Drawing::strokeRect(const Rect& r, Color col, double width) { strokeRoundRect(r, col, 0, width); }

void Drawing::shadow(const Rect& r, Color col, double radius) {
  for (int k = 4; k >= 1; --k) {
    const double half = k / 2.0;
    fillRoundRect({r.x - half, r.y + half, r.w + k, r.h + k}, withAlpha(col, col.a / (k + 1)), radius + half);
  }
}

void Drawing::drawFocus(const Theme& theme, const Rect& r, double radius) {
  if (theme.focusStyle == FocusStyle::AccentBorder) {
    strokeRoundRect(shrink(r, -2), theme.focus, radius + 2, 2);
  } else if (theme.focusStyle == FocusStyle::Underline) {
    strokeRoundRect(shrink(r, -3), theme.focus, radius + 3, 2);
  } else {
    strokeRoundRect(shrink(r, -3), theme.focus, radius + 3, 3);
  }
}

void Drawing::fillEllipse(const Rect& r, Color col) {
  if (col.a == 0 || clippedOut || !drawableRect(r)) return;
  setColor(col);
  ShapeBatch batch(*this);
  const double rx = r.w / 2, ry = r.h / 2, cx = r.x + rx;
  const PixelBox box = pixelBox(visibleArea());
  // Rows i = 0 .. ceil(h) - 1, of which only those near the visible area.
  const double lo = std::max(0.0, std::floor(box.top - r.y) - 1);
  const double hi = std::min(std::ceil(r.h) - 1, std::ceil(box.bottom - r.y));
  for (std::int64_t ii = saturatingInt64(lo), end = saturatingInt64(hi); ii <= end; ++ii) {
    const double i = static_cast<double>(ii);
    const double t = (i + 0.5 - ry) / ry;
    if (std::abs(t) > 1) continue;
    const double half = std::sqrt(1 - t * t) * rx;
    span(roundHalfAway(cx - half), r.y + i, roundHalfAway(2 * half));
  }
}

void Drawing::fillCircle(double cx, double cy, double radius, Color col) {
  fillEllipse({cx - radius, cy - radius, 2 * radius, 2 * radius}, col);
}

void Drawing::strokeEllipse(const Rect& r, Color col, double width) {
  if (col.a == 0 || clippedOut || !drawableRect(r)) return;
  const double rings = std::max(1.0, std::isnan(width) ? 1.0 : std::trunc(width));
  const double cx = r.x + r.w / 2, cy = r.y + r.h / 2;
  // Ring i has radii w/2 - i - 0.5 and h/2 - i - 0.5, both above 0.
  const double ringEnd = std::min(rings, std::ceil(std::min(r.w, r.h) / 2 - 0.5));
  if (!(ringEnd >= 1)) return;
  setColor(col);
  ShapeBatch batch(*this);
  const PixelBox box = pixelBox(visibleArea());
  const std::int64_t n = saturatingInt64(ringEnd);
  // As for rounded outlines: concentric rings one pixel apart, of which
  // only a band can meet the visible box.
  const std::int64_t first = firstFailing(0, n, [&](std::int64_t ii) {
    const double i = static_cast<double>(ii);
    const double rx = r.w / 2 - i - 0.5 - 2, ry = r.h / 2 - i - 0.5 - 2;
    if (rx <= 0 || ry <= 0) return false;
    return boxInside(box, [&](double px, double py) {
      const double u = (px - cx) / rx, v = (py - cy) / ry;
      return u * u + v * v < 1;
    });
  });
  const std::int64_t last = firstFailing(first, n, [&](std::int64_t ii) {
    const double i = static_cast<double>(ii);
    const double rx = r.w / 2 - i - 0.5, ry = r.h / 2 - i - 0.5;
    return cx - rx <= box.right && cx + rx >= box.left && cy - ry <= box.bottom && cy + ry >= box.top;
  });
  for (std::int64_t ii = first; ii < last; ++ii) {
    const double i = static_cast<double>(ii);
    const double rx = r.w / 2 - i - 0.5, ry = r.h / 2 - i - 0.5;
    if (rx <= 0 || ry <= 0) break;
    const double stepsD = std::floor((rx + ry) * 3) + 8;
    if (stepsD > kMaxSteps) continue;
    const std::int64_t steps = static_cast<std::int64_t>(stepsD);
    const double per = 2 * kPi / stepsD;
    forEachInUnion(arcIndexes(cx, cy, rx, ry, per, 0, steps - 1, box), [&](std::int64_t k) {
      const double a = 2 * kPi * static_cast<double>(k) / stepsD;
      const double px = cx + std::cos(a) * rx, py = cy + std::sin(a) * ry;
      if (box.contains(px, py)) point(px, py);
    });
  }
}

void Drawing::strokeCircle(double cx, double cy, double radius, Color col, double width) {
  strokeEllipse({cx - radius, cy - radius, 2 * radius, 2 * radius}, col, width);
}

void Drawing::line(double x1, double y1, double x2, double y2, Color col, double width) {
  if (col.a == 0 || clippedOut || !allFinite(x1, y1, x2, y2)) return;
  if (!(width > 1)) {
    setColor(col);
    renderLine(*this, x1, y1, x2, y2);
    return;
  }
  // A width whose half-pixel steps a double cannot count is far beyond any
  // canvas: left out, as the rings are.
  if (std::ceil(2 * width) > kMaxSteps) return;
  if (x1 == x2 && y1 == y2) {
    // A point has no direction to widen across: it stays a one-pixel
    // stroke, passed once per half-pixel step of the width (once only for
    // an absurd width).
    setColor(col);
    const double nD = std::ceil(2 * width);
    const std::int64_t count = nD <= 1e5 ? static_cast<std::int64_t>(nD) + 1 : 1;
    for (std::int64_t k = 0; k < count; ++k) renderLine(*this, x1, y1, x2, y2);
    return;
  }
  // The stroke is the segment swept half the width to either side of it:
  // a quadrilateral, filled by pixel centres. Each row of it is one
  // unbroken span, so no slope leaves pinholes inside the stroke (as
  // parallel one-pixel passes do on diagonals).
  const double len = std::hypot(x2 - x1, y2 - y1);
  const double hx = -(y2 - y1) / len * width / 2, hy = (x2 - x1) / len * width / 2;
  fillPolygon({{x1 + hx, y1 + hy}, {x2 + hx, y2 + hy}, {x2 - hx, y2 - hy}, {x1 - hx, y1 - hy}}, col);
}

void Drawing::drawCheckMark(const Rect& r, Color col, double width) {
  const double mx = r.x + 0.4 * r.w, my = r.y + 0.76 * r.h;
  line(r.x + 0.15 * r.w, r.y + 0.52 * r.h, mx, my, col, width);
  line(mx, my, r.x + 0.85 * r.w, r.y + 0.25 * r.h, col, width);
}

void Drawing::fillPolygon(const std::vector<Point>& pts, Color col) {
  if (pts.size() < 3 || col.a == 0 || clippedOut) return;
  double minY = INFINITY, maxY = -INFINITY;
  for (const Point& p : pts) {
    if (!allFinite(p.x, p.y)) return;
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  setColor(col);
  ShapeBatch batch(*this);
  const PixelBox box = pixelBox(visibleArea());
  const double lo = std::max(std::floor(minY), box.top);
  const double hi = std::min(std::ceil(maxY), box.bottom);
  std::vector<double> xs;
  for (std::int64_t yy = saturatingInt64(lo), end = saturatingInt64(hi); yy <= end; ++yy) {
    const double y = static_cast<double>(yy), sy = y + 0.5;
    xs.clear();
    for (std::size_t i = 0; i < pts.size(); ++i) {
      const Point& a = pts[i == 0 ? pts.size() - 1 : i - 1];
      const Point& b = pts[i];
      if (std::min(a.y, b.y) <= sy && sy < std::max(a.y, b.y)) {
        xs.push_back(a.x + (b.x - a.x) * (sy - a.y) / (b.y - a.y));
      }
    }
    std::sort(xs.begin(), xs.end());
    for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
      const double left = roundHalfAway(xs[i]);
      const double w = roundHalfAway(xs[i + 1]) - left;
      if (w > 0) span(left, y, w);
    }
  }
}

void Drawing::triangle(char dir, Color col, double cx, double cy, double size) {
  const double h = size / 2;
  std::vector<Point> pts;
  switch (dir) {
    case '<': pts = {{cx + h / 2, cy - h}, {cx + h / 2, cy + h}, {cx - h / 2, cy}}; break;
    case '^': pts = {{cx - h, cy + h / 2}, {cx + h, cy + h / 2}, {cx, cy - h / 2}}; break;
    case 'v': pts = {{cx - h, cy - h / 2}, {cx + h, cy - h / 2}, {cx, cy + h / 2}}; break;
    default: pts = {{cx - h / 2, cy - h}, {cx - h / 2, cy + h}, {cx + h / 2, cy}}; break;
  }
  fillPolygon(pts, col);
}

void Drawing::drawTexture(SDL_Texture* tex, const Rect& dst) {
  if (clippedOut || !allFinite(dst.x, dst.y, dst.w, dst.h)) return;
  SDL_FRect f = toFRect(dst);
  beforeShape(f);
  clipFor(f, 0);
  SDL_RenderTexture(renderer, tex, nullptr, &f);
}

}  // namespace kbgui
