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
#pragma once

#include <cstdint>
#include <functional>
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

struct RasterCanvas : Shared {
  Ref<RasterImage> image;
  int64_t scale = 1;
  std::vector<float> samples;
  int64_t sampleWidth = 0;
  int64_t sampleHeight = 0;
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
