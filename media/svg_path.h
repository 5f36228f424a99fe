// SVG path data ("d") to polylines in user units: lines kept, Bézier curves
// flattened to 16 segments, elliptical arcs converted to their centre form
// and flattened by length (at most kMaxCurvePoints points). Lenient: never
// fails; missing numbers read 0 and what cannot be used is skipped.
#pragma once

#include <string_view>
#include <vector>

#include "media/canvas.h"

namespace varno::media {

// Hostile paths cannot grow without bound: once maxPoints points are made,
// the rest of the data is not read (the points made so far stay).
constexpr int64_t kMaxPathPoints = 2'000'000;

std::vector<Polygon> parsePath(std::string_view d, int64_t maxPoints = kMaxPathPoints);
// The arc's points after (x1, y1), the end point last; rotation in degrees.
Polygon arcPoints(bool largeArc, bool sweep, double x1, double y1, double rx, double ry, double rotation, double x2,
                  double y2);
double ang(double ux, double uy, double vx, double vy);

}  // namespace varno::media
