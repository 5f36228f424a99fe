// Chart: numeric series drawn as grouped columns, lines with point marks,
// filled areas or (first series only) a pie, with an optional title, a
// value axis of round steps, category labels under the plot and a one-line
// legend. It takes no input and sends no events: programs fill its lists
// through the control API, by 1-based series and category numbers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/core/control.h"

namespace kbgui {

// How the data is drawn. The field holds any byte the program gave; every
// value other than Lines, Area and Pie draws columns.
enum class ChartKind : std::uint8_t {
  ChartColumns = 0,
  ChartLines = 1,
  ChartArea = 2,
  ChartPie = 3,
};

// Invariants: `seriesLabels` has exactly as many entries as `series` (both
// grow only through ensureSize). Series may differ in length; a value never
// set inside a series' length is 0.0. `categoryLabels` is independent of the
// series, gaps are empty texts. Values are stored unchecked: NaN and
// infinities reach draw, which must stay bounded whatever they are.
class Chart : public Control {
 public:
  Chart(ChartKind kind, const std::string& title);

  ChartKind kind;
  std::string title;
  std::vector<std::vector<double>> series;  // series[s][i]: series s at category i
  std::vector<std::string> seriesLabels;
  std::vector<std::string> categoryLabels;
  bool showLegend = true;

  void draw(Drawing& d, const Theme& theme) override;
  Size preferredSize(Drawing& d, const Theme& theme) override;
  std::string typeName() override;
};

std::shared_ptr<Chart> newChart(ChartKind kind, const std::string& title);

// Makes series s (0-based) exist with a value at point p (0-based): appends
// empty series, "Series N" labels and 0.0 values as needed.
void ensureSize(Chart& chart, std::size_t s, std::size_t p);

// The value axis step for a range: 1, 2, 5 or 10 times a power of ten,
// about a fifth of the range (never below 1e-9).
double niceStep(double range);

// The value scale of one draw: the range rounded out to whole steps, always
// holding 0, and the plot rectangle it maps onto.
struct ChartScale {
  double lo = 0, hi = 1, step = 0.2;
  Rect plot;
  // Vertical pixel of value v inside the plot.
  double yOf(double v) const { return plot.y + plot.h - (v - lo) / (hi - lo) * plot.h; }
};

// The segments (width 2) and point marks (radius 3.5) of a line series,
// points slot pixels apart. Below one pixel apart each pixel column is
// filled once over the extent its marks and segments cover.
void drawLineSeries(Drawing& d, const std::vector<Point>& pts, Color col, double slot);

// Pixel column x0 + k of a list spans the whole pixel rows top <= y <
// bottom (whole numbers; nothing when bottom <= top).
struct ChartColumn {
  double top = 0, bottom = 0;
};
// Disjoint rectangles covering exactly the pixels of the columns, fewer and
// wider than one per column: what the dense series and areas fill.
std::vector<Rect> columnPieces(double x0, const std::vector<ChartColumn>& cols);

// The filled area between a line series and the base line y = base. Below
// one pixel between points each pixel column is filled once.
void drawAreaUnder(Drawing& d, const std::vector<Point>& pts, double base, Color col, double slot);

// lo, hi and step over every value of every series (plot left empty).
ChartScale chartRange(const std::vector<std::vector<double>>& series);

}  // namespace kbgui
