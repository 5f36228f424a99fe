// The supersampled canvas: a float RGB grid of scale × scale samples per
// pixel, one scanline rasteriser for every shape, and the resolve into a
// RasterImage. The only anti-aliasing is the supersampling.
//
// Invariants:
// - samples.size() == sampleWidth * sampleHeight * 3 and the grid takes at
//   most kMaxSampleBytes (checked before allocating).
// - A fill blends each sample at most once, whatever its polygons overlap.
// - Counts that come from numbers (ellipse points, rows, columns) go
//   through satInt and are bounded: NaN and infinities never reach a cast.
// - A fill's work (rows crossed, edges met, samples painted) is charged to
//   the canvas before it is done: with a work bound, nothing past it is
//   done, and `poll` runs at least every kPollWork units, so a long fill
//   can be interrupted. A stroke's memory does not follow its points: a
//   long polyline is cut into batches marked on a coverage mask.
// - Sample row y holds drawn values only in columns drawnLo[y]..drawnHi[y]
//   (none when drawnLo[y] > drawnHi[y]); every other sample of the row is
//   the background. A canvas made by newCanvas also stores the background
//   there; a lazy one leaves those samples as they were and writes the
//   background into a column only when a drawing first reaches it.
// - A deferred canvas (newDeferredCanvas) has no grid yet: it records its
//   spans, in drawing order, and finish composes each sample row into runs
//   of equal samples and resolves an image row's runs (media/sample_runs.h).
//   Each sample meets the same blends in the same order as on a grid, and
//   each pixel's sum takes its samples in the grid's order, so the bytes
//   are the same. Its image's bytes are zero until the first finish. Past maxDeferred spans (memory follows the
//   canvas, not the work) the recorded spans are blended into the full
//   grid, which goes on lazily from there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "media/image.h"

namespace varno::media {

// The largest sample grid a canvas takes, in bytes (12 per sample).
constexpr int64_t kMaxSampleBytes = int64_t{4} << 30;
// Points of one ellipse or arc at most: more than any circle that fits a
// 10,000-pixel canvas needs.
constexpr int64_t kMaxCurvePoints = 65536;

struct PointF {
  double x = 0, y = 0;
};
using Polygon = std::vector<PointF>;

// The work units between two calls of a canvas's poll.
constexpr int64_t kPollWork = int64_t{1} << 20;

// Sample storage that a resize leaves unwritten: a lazy canvas writes the
// background only where drawings reach, and a fresh grid's untouched pages
// are then never faulted in.
template <class T>
struct UninitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using SampleGrid = std::vector<float, UninitAllocator<float>>;

struct RasterCanvas : Shared {
  Ref<RasterImage> image;
  int64_t scale = 1;
  SampleGrid samples;
  int64_t sampleWidth = 0;
  int64_t sampleHeight = 0;
  // Per sample row, the columns drawn so far (see the invariants).
  std::vector<int64_t> drawnLo, drawnHi;
  ColorF background;
  bool lazy = false;
  // The recorded spans of a deferred canvas (see the invariants).
  struct Span {
    int32_t y, lo, hi;
    uint32_t color;  // index in spanColors
  };
  bool deferred = false;
  std::vector<Span> spans;
  std::vector<ColorF> spanColors;
  size_t maxDeferred = 0;
  // The fill work this canvas may still do, or -1 for no bound; workLimit
  // is the whole bound, for the message. Past it a fill raises ValueError
  // "dessin trop coûteux : plus de <workLimit> échantillons à remplir".
  int64_t workLeft = -1;
  int64_t workLimit = -1;
  // Called between rows of a fill (may throw to stop the drawing).
  std::function<void()> poll;
  int64_t sincePoll = 0;
};

// The bytes of the sample grid of a canvas, or -1 when they overflow.
int64_t sampleBytes(int64_t width, int64_t height, int64_t scale);

// Scale below 2 becomes 1. ValueError when the grid passes kMaxSampleBytes.
Ref<RasterCanvas> newCanvas(int64_t width, int64_t height, int64_t scale, ColorF background);
// A deferred canvas (see the invariants); `grid` is storage whose contents
// do not matter (one kept from an earlier canvas is reused as it is), used
// only if the spans outgrow their bound, and `spans` storage for the spans
// (emptied first). Take them back with std::move(canvas->samples) and
// std::move(canvas->spans) when done.
Ref<RasterCanvas> newDeferredCanvas(int64_t width, int64_t height, int64_t scale, ColorF background, SampleGrid grid,
                                    std::vector<RasterCanvas::Span> spans = {});
void blend(RasterCanvas& c, int64_t sx, int64_t sy, ColorF color);
void fillPolygons(RasterCanvas& c, const std::vector<Polygon>& polys, bool evenOdd, ColorF color);
void fillPolygon(RasterCanvas& c, const Polygon& poly, ColorF color);
void fillRect(RasterCanvas& c, double x, double y, double w, double h, ColorF color);
// n ≤ 0: max(16, ⌊π × max(rx, ry)⌋); never more than kMaxCurvePoints.
Polygon ellipsePoints(int64_t n, double cx, double cy, double rx, double ry);
void fillCircle(RasterCanvas& c, double cx, double cy, double r, ColorF color);
void strokePolyline(RasterCanvas& c, const Polygon& pts, bool closed, double width, ColorF color);
void drawLine(RasterCanvas& c, double x1, double y1, double x2, double y2, double width, ColorF color);
// Writes the rounded average of each pixel's samples into the image and
// returns it (the canvas's own image).
Ref<RasterImage> finish(RasterCanvas& c);

}  // namespace varno::media
