#include "gui/controls/chart.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kbgui {

std::vector<Rect> columnPieces(double x0, const std::vector<ChartColumn>& cols) {
  // Neighbouring columns share the rows between the lowest top and the
  // highest bottom of a run of them: that band goes out as one wide
  // rectangle and each column adds only what sticks out above and below
  // it. The pieces are disjoint and cover exactly the columns' pixels, so a
  // translucent colour is blended once per pixel as before, while the
  // renderer fills long rows instead of one pixel per row (a column of
  // noise spans the whole plot). A run grows while its band grows.
  std::vector<Rect> out;
  const std::size_t n = cols.size();
  std::size_t s = 0;
  while (s < n) {
    if (!(cols[s].bottom > cols[s].top)) {
      ++s;
      continue;
    }
    double top = cols[s].top, bottom = cols[s].bottom;
    std::size_t e = s + 1;
    for (; e < n; ++e) {
      const double t = std::max(top, cols[e].top), b = std::min(bottom, cols[e].bottom);
      if (!(b > t) || (b - t) * static_cast<double>(e - s + 1) < (bottom - top) * static_cast<double>(e - s)) break;
      top = t;
      bottom = b;
    }
    const double x = x0 + static_cast<double>(s);
    out.push_back({x, top, static_cast<double>(e - s), bottom - top});
    for (std::size_t k = s; k < e; ++k) {
      const double cx = x0 + static_cast<double>(k);
      if (cols[k].top < top) out.push_back({cx, cols[k].top, 1, top - cols[k].top});
      if (cols[k].bottom > bottom) out.push_back({cx, bottom, 1, cols[k].bottom - bottom});
    }
    s = e;
  }
  return out;
}

namespace {

Color paletteColor(const Theme& theme, std::size_t k) {
  if (theme.palette.empty()) return theme.accent;
  return theme.palette[k % theme.palette.size()];
}

// A series with more points than the plot has pixel columns. Drawn one by
// one, its marks and segments would paint each pixel column many times
// over; instead the vertical extent they cover is computed per column (a
// mark of radius 3.5 covers sqrt(3.5^2 - dx^2) above and below its centre
// at a horizontal distance dx, a segment less than a pixel wide covers its
// height and 1 pixel more each way) and each column is filled once.
void drawDenseSeries(Drawing& d, const std::vector<Point>& pts, Color col) {
  constexpr double kMark = 3.5;
  double minX = INFINITY, maxX = -INFINITY;
  for (const Point& p : pts)
    if (std::isfinite(p.x) && std::isfinite(p.y)) {
      minX = std::min(minX, p.x);
      maxX = std::max(maxX, p.x);
    }
  if (!(minX <= maxX)) return;
  const double first = std::floor(minX - kMark) - 1;
  // Points are less than a pixel apart, so there are fewer columns than
  // points.
  const auto columns = static_cast<std::size_t>(std::floor(maxX + kMark) - first) + 2;
  std::vector<double> top(columns, INFINITY), bottom(columns, -INFINITY);
  auto cover = [&](double c, double y0, double y1) {
    const auto k = static_cast<std::size_t>(c - first);
    if (k >= columns) return;
    top[k] = std::min(top[k], y0);
    bottom[k] = std::max(bottom[k], y1);
  };
  const Point* previous = nullptr;
  for (const Point& p : pts) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
      previous = nullptr;  // a segment to a point that is not finite draws nothing
      continue;
    }
    for (double c = std::floor(p.x - kMark); c <= std::floor(p.x + kMark); ++c) {
      const double dx = std::fabs(c + 0.5 - p.x);
      if (dx > kMark) continue;
      const double h = std::sqrt(kMark * kMark - dx * dx);
      cover(c, p.y - h, p.y + h);
    }
    if (previous) {
      const double y0 = std::min(previous->y, p.y) - 1, y1 = std::max(previous->y, p.y) + 1;
      for (double c = std::floor(std::min(previous->x, p.x) - 1); c <= std::floor(std::max(previous->x, p.x) + 1); ++c)
        cover(c, y0, y1);
    }
    previous = &p;
  }
  std::vector<ChartColumn> cols(columns, ChartColumn{0, 0});
  for (std::size_t k = 0; k < columns; ++k)
    if (top[k] <= bottom[k]) cols[k] = {std::round(top[k]), std::round(bottom[k])};
  d.fillRects(columnPieces(first, cols), col);
}

}  // namespace

void drawAreaUnder(Drawing& d, const std::vector<Point>& pts, double base, Color col, double slot) {
  if (pts.size() < 2) return;
  if (slot >= 1) {
    std::vector<Point> poly = pts;
    poly.push_back({pts.back().x, base});
    poly.push_back({pts.front().x, base});
    d.fillPolygon(poly, col);
    return;
  }
  // The points' x grow with their index, so the polygon is, at each x, the
  // span between the line through the points and the base: one rectangle
  // per pixel column, through the column's centre, fills what the polygon
  // fills. Like the polygon, a point that is not finite draws nothing.
  for (const Point& p : pts)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
  if (!std::isfinite(base)) return;
  std::size_t i = 0;
  const double last = pts.back().x;
  const double x0 = std::floor(pts.front().x);
  std::vector<ChartColumn> cols;
  for (double c = x0; c <= std::floor(last); ++c) {
    const double x = c + 0.5;
    if (x < pts.front().x || x > last) {
      cols.push_back({0, 0});
      continue;
    }
    while (i + 2 < pts.size() && pts[i + 1].x <= x) ++i;
    const Point& a = pts[i];
    const Point& b = pts[i + 1];
    const double y = b.x > a.x ? a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x) : a.y;
    cols.push_back({std::round(std::min(y, base)), std::round(std::max(y, base))});
  }
  d.fillRects(columnPieces(x0, cols), col);
}

void drawLineSeries(Drawing& d, const std::vector<Point>& pts, Color col, double slot) {
  if (slot < 1) {
    drawDenseSeries(d, pts, col);
    return;
  }
  for (std::size_t i = 1; i < pts.size(); ++i) d.line(pts[i - 1].x, pts[i - 1].y, pts[i].x, pts[i].y, col, 2);
  for (const Point& p : pts) d.fillCircle(p.x, p.y, 3.5, col);
}

namespace {

// Grid lines of one draw are at most this many: a valid range gives about
// six, and the count is bounded whatever the values are.
constexpr int kMaxGridLines = 1000;

}  // namespace

Chart::Chart(ChartKind kind_, const std::string& title_) : Control(""), kind(kind_), title(title_) {}

std::shared_ptr<Chart> newChart(ChartKind kind, const std::string& title) {
  return std::make_shared<Chart>(kind, title);
}

std::string Chart::typeName() { return "Chart"; }

Size Chart::preferredSize(Drawing&, const Theme&) { return {320, 220}; }

void ensureSize(Chart& chart, std::size_t s, std::size_t p) {
  while (chart.series.size() <= s) chart.series.emplace_back();
  while (chart.seriesLabels.size() <= s)
    chart.seriesLabels.push_back("Series " + std::to_string(chart.seriesLabels.size() + 1));
  auto& values = chart.series[s];
  if (values.size() <= p) values.resize(p + 1, 0.0);
}

double niceStep(double range) {
  double raw = range / 5;
  if (!(raw > 1e-9)) raw = 1e-9;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double n = raw / magnitude;
  double factor = 10;
  if (n < 1.5)
    factor = 1;
  else if (n < 3)
    factor = 2;
  else if (n < 7)
    factor = 5;
  return magnitude * factor;
}

ChartScale chartRange(const std::vector<std::vector<double>>& series) {
  ChartScale s;
  double lo = 0, hi = 0;
  for (const auto& values : series)
    for (double v : values) {
      // NaN compares false both ways and so leaves the range alone.
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
  if (hi == lo) hi = lo + 1;
  s.step = niceStep(hi - lo);
  s.lo = std::floor(lo / s.step) * s.step;
  s.hi = std::ceil(hi / s.step) * s.step;
  return s;
}

void Chart::draw(Drawing& d, const Theme& theme) {
  const Rect r = rect;
  const double h = theme.rowHeight;
  const Color secondary = theme.secondary;

  // 1. Frame, outlined so that the chart's field stands out from any page.
  d.fillRoundRect(r, theme.outline, theme.fieldRadius);
  d.fillRoundRect(shrink(r, 1), backgroundColor.value_or(theme.field), theme.fieldRadius - 1);

  // 2-3. Area and title.
  Rect a = shrink(r, 10);
  if (!title.empty()) {
    d.textIn({a.x, a.y, a.w, h}, title, textColor(*this, theme), TextAlign::Center, 0);
    a.y += h;
    a.h -= h;
  }

  // 4. Legend.
  const std::vector<std::string>* entries = nullptr;
  if (kind == ChartKind::ChartPie)
    entries = &categoryLabels;
  else if (series.size() >= 2)
    entries = &seriesLabels;
  if (entries && !entries->empty() && showLegend) {
    a.h -= h;
    double x = a.x;
    const double lineY = a.y + a.h;
    for (std::size_t k = 0; k < entries->size(); ++k) {
      // Entries past the right edge cost nothing more than a clipped call;
      // stop once they are far out so a huge list stays cheap.
      if (x > d.visibleArea().x + d.visibleArea().w) break;
      const std::string& e = (*entries)[k];
      d.fillRoundRect({x, lineY + h * 0.5 - 5, 10, 10}, paletteColor(theme, k), 2);
      d.text(e, x + 14, lineY + (h - d.textHeight()) * 0.5, secondary);
      x += d.textWidth(e) + 30;
    }
  }

  // 5.
  if (series.empty()) return;

  // 6. Pie.
  if (kind == ChartKind::ChartPie) {
    const auto& values = series.front();
    double total = 0;
    for (double v : values)
      if (v > 0 && std::isfinite(v)) total += v;
    if (!(total > 0) || !std::isfinite(total)) return;
    const double radius = std::min(a.w, a.h) * 0.5 - 4;
    const double cx = a.x + a.w * 0.5, cy = a.y + a.h * 0.5;
    const double labelRadius = radius * 0.62;
    double angle = -std::numbers::pi / 2;
    for (std::size_t i = 0; i < values.size(); ++i) {
      const double v = values[i];
      // A value of 0 or less (or not finite) draws nothing; its colour
      // number is used up all the same, to keep matching the legend.
      if (!(v > 0) || !std::isfinite(v)) continue;
      const double f = v / total;
      const double sweep = f * 2 * std::numbers::pi;
      const int segments = std::max(2, static_cast<int>(sweep * 40));
      std::vector<Point> pts;
      pts.reserve(segments + 2);
      pts.push_back({cx, cy});
      for (int k = 0; k <= segments; ++k) {
        const double t = angle + k * sweep / segments;
        pts.push_back({cx + std::cos(t) * radius, cy + std::sin(t) * radius});
      }
      d.fillPolygon(pts, paletteColor(theme, i));
      if (sweep > 0.3) {
        const std::string label = std::to_string(static_cast<long long>(std::round(f * 100))) + "%";
        const double m = angle + sweep * 0.5;
        d.text(label, cx + std::cos(m) * labelRadius - d.textWidth(label) * 0.5,
               cy + std::sin(m) * labelRadius - d.textHeight() * 0.5, rgb(255, 255, 255));
      }
      angle += sweep;
    }
    return;
  }

  // 7-8. Value range and plot area.
  ChartScale sc = chartRange(series);
  std::size_t maxLen = 0;
  for (const auto& values : series) maxLen = std::max(maxLen, values.size());
  const double left = d.textWidth(formatNumber(sc.hi)) + 8 + 6;
  sc.plot = {a.x + left, a.y + 4, a.w - left, a.h - h - 4};
  const Rect& plot = sc.plot;
  if (!(plot.w > 0) || !(plot.h > 0) || maxLen == 0) return;

  // 10. Grid lines and tick labels, at lo + k * step. Values that are not
  // finite give no grid at all, and the count is bounded: a range whose
  // step vanished next to lo would otherwise never advance.
  if (std::isfinite(sc.lo) && std::isfinite(sc.hi) && std::isfinite(sc.step) && sc.step > 0) {
    const Color gridColor = withAlpha(theme.border, 160);
    const double last = sc.hi + sc.step * 0.5;
    double previous = -INFINITY;
    for (int k = 0; k < kMaxGridLines; ++k) {
      const double v = sc.lo + k * sc.step;
      if (!(v <= last) || v == previous) break;
      previous = v;
      const double y = sc.yOf(v);
      d.fillRect({plot.x, y, plot.w, 1}, gridColor);
      const std::string t = formatNumber(v);
      d.text(t, plot.x - d.textWidth(t) - 6, y - d.textHeight() * 0.5, secondary);
    }
  }

  // 11. Category labels.
  const double slot = plot.w / static_cast<double>(maxLen);
  const std::size_t labelled = std::min(maxLen, categoryLabels.size());
  for (std::size_t i = 0; i < labelled; ++i) {
    if (categoryLabels[i].empty()) continue;
    d.textIn({plot.x + i * slot, plot.y + plot.h + 2, slot, h}, categoryLabels[i], secondary, TextAlign::Center, 0);
  }

  // 12. Baseline: lo is never above 0, so this is the line of 0.
  const double base = sc.yOf(sc.lo >= 0 ? sc.lo : 0);

  // 13. Series, later ones over earlier ones.
  const bool lines = kind == ChartKind::ChartLines || kind == ChartKind::ChartArea;
  const double n = static_cast<double>(series.size());
  for (std::size_t s = 0; s < series.size(); ++s) {
    const auto& values = series[s];
    const Color col = paletteColor(theme, s);
    if (lines) {
      std::vector<Point> pts;
      pts.reserve(values.size() + 2);
      for (std::size_t i = 0; i < values.size(); ++i) pts.push_back({plot.x + (i + 0.5) * slot, sc.yOf(values[i])});
      if (kind == ChartKind::ChartArea && pts.size() >= 2) drawAreaUnder(d, pts, base, withAlpha(col, 70), slot);
      drawLineSeries(d, pts, col, slot);
    } else {
      const double groupWidth = slot * 0.75, offset = slot * 0.125;
      const double barWidth = groupWidth / n - 2;
      for (std::size_t i = 0; i < values.size(); ++i) {
        const double x = plot.x + i * slot + offset + s * (groupWidth / n) + 1;
        const double y = sc.yOf(values[i]);
        d.fillRoundRect({x, std::min(base, y), barWidth, std::fabs(base - y)}, col, 2);
      }
    }
  }
}

}  // namespace kbgui
