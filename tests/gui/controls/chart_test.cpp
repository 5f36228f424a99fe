// Chart: the value axis step, the growth of its lists, the value range and
// the calls a draw makes (tick labels, pie labels, legend), and values no
// draw may hang or crash on.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <map>

#include "gui/controls/chart.h"
#include "tests/gui/controls/controls_fixture.h"
#include "tests/gui/controls/drawn_texts.h"

namespace kbgui::testctl {
namespace {

class ChartTest : public ControlsFixture {};

TEST(ChartMath, NiceStep) {
  const std::pair<double, double> cases[] = {
      {1, 0.2}, {7, 1}, {12, 2}, {40, 10}, {100, 20}, {0, 1e-9}, {-5, 1e-9}, {kNaN, 1e-9}, {1e300, 2e299},
  };
  for (auto [range, step] : cases) {
    SCOPED_TRACE(range);
    EXPECT_NEAR(niceStep(range), step, step * 1e-12);
  }
}

TEST(ChartMath, EnsureSizeGrowsSeriesAndLabelsTogether) {
  Chart c(ChartKind::ChartColumns, "");
  ensureSize(c, 1, 3);  // point (2, 4) in the control API's numbering
  ASSERT_EQ(c.series.size(), 2u);
  EXPECT_TRUE(c.series[0].empty());
  EXPECT_EQ(c.series[1], (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ(c.seriesLabels, (std::vector<std::string>{"Series 1", "Series 2"}));
  // Naming series 3: series 1 to 3, the third holding one 0.0.
  ensureSize(c, 2, 0);
  c.seriesLabels[2] = "Ventes";
  EXPECT_EQ(c.series[2], (std::vector<double>{0}));
  EXPECT_EQ(c.seriesLabels, (std::vector<std::string>{"Series 1", "Series 2", "Ventes"}));
  // Growing never shortens nor overwrites.
  c.series[1][3] = 7;
  ensureSize(c, 1, 1);
  EXPECT_EQ(c.series[1], (std::vector<double>{0, 0, 0, 7}));
}

TEST(ChartMath, ValueRange) {
  struct Case {
    const char* what;
    std::vector<std::vector<double>> series;
    double lo, hi, step;
  };
  const Case cases[] = {
      {"3 5 2", {{3, 5, 2}}, 0, 5, 1},
      {"all zero", {{0, 0}}, 0, 1, 0.2},
      {"all negative", {{-3, -8}}, -8, 0, 2},
      {"mixed", {{-12, 30}, {7}}, -20, 30, 10},
      {"NaN leaves the range alone", {{kNaN, 4}}, 0, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChartScale s = chartRange(c.series);
    EXPECT_DOUBLE_EQ(s.lo, c.lo);
    EXPECT_DOUBLE_EQ(s.hi, c.hi);
    EXPECT_DOUBLE_EQ(s.step, c.step);
  }
}

TEST_F(ChartTest, ColumnsDrawTicksLabelsAndBars) {
  auto c = put(newChart(ChartKind::ChartColumns, "Ventes"), {0, 0, 320, 220});
  GuiLock hold;
  c->series = {{3, 5, 2}};
  c->seriesLabels = {"Series 1"};
  c->categoryLabels = {"jan", "fév", "mar", "avr"};
  const auto texts = drawnTexts(sdl, *c, drawing(), win->theme);
  // Title, ticks 0..5 (only one series: no legend), then three categories.
  EXPECT_EQ(texts, (std::vector<std::string>{"Ventes", "0", "1", "2", "3", "4", "5", "jan", "fév", "mar"}));
  // Plot: a = (10, 40, 300, 170) after the title; left = 8 + 8 + 6 = 22.
  // plot = (32, 44, 278, 136); slot = 278 / 3. The first bar of 3 stands on
  // the line of 0 (y 180) and is 0.75 slot - 2 wide.
  const double slot = 278.0 / 3;
  const double barW = slot * 0.75 - 2;
  bool bar = false;
  for (const auto& line : sdl.calls("SDL_RenderFillRect")) {
    // Rounded bars are drawn as spans; the middle span has the full width.
    std::istringstream in(line.substr(19));
    double x, y, w, h;
    in >> x >> y >> w >> h;
    if (std::fabs(x - (32 + slot * 0.125 + 1)) < 1 && std::fabs(w - barW) < 1.5) bar = true;
  }
  EXPECT_TRUE(bar);
}

TEST_F(ChartTest, LegendNeedsTwoSeriesOrAPie) {
  struct Case {
    ChartKind kind;
    int series;
    bool legend;
  };
  const Case cases[] = {{ChartKind::ChartColumns, 1, false},   {ChartKind::ChartColumns, 2, true},
                        {static_cast<ChartKind>(7), 1, false}, {static_cast<ChartKind>(7), 2, true},
                        {ChartKind::ChartLines, 2, true},      {ChartKind::ChartPie, 0, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.kind) * 10 + k.series);
    auto c = put(newChart(k.kind, ""), {0, 0, 320, 220});
    GuiLock hold;
    c->categoryLabels = {"Nord", "Sud"};
    for (int s = 0; s < k.series; ++s) ensureSize(*c, s, 1);
    const auto texts = drawnTexts(sdl, *c, drawing(), win->theme);
    EXPECT_EQ(contains(texts, k.kind == ChartKind::ChartPie ? "Nord" : "Series 2"), k.legend);
  }
}

TEST_F(ChartTest, PieSlicesAndLabels) {
  auto c = put(newChart(ChartKind::ChartPie, ""), {0, 0, 320, 220});
  GuiLock hold;
  c->series = {{1, 0, 3}};
  auto texts = drawnTexts(sdl, *c, drawing(), win->theme);
  EXPECT_EQ(texts, (std::vector<std::string>{"25%", "75%"}));
  // The first slice starts straight up and runs clockwise: its label lies
  // up and to the right of the centre (160, 110).
  const auto tex = sdl.calls("SDL_RenderTexture");
  ASSERT_GE(tex.size(), 1u);
  // The destination is the last four numbers of the line.
  std::vector<std::string> words;
  std::istringstream in(tex[0]);
  for (std::string w; in >> w;) words.push_back(w);
  ASSERT_GE(words.size(), 4u);
  const double x = std::stod(words[words.size() - 4]), y = std::stod(words[words.size() - 3]);
  EXPECT_GT(x, 160);
  EXPECT_LT(y, 110);
  // A slice of at most 0.3 radians gets no label; values that are not
  // finite draw nothing but keep their colour numbers.
  c->series = {{95, 4, kNaN, -kInf, kInf}};
  texts = drawnTexts(sdl, *c, drawing(), win->theme);
  EXPECT_EQ(texts, (std::vector<std::string>{"96%"}));
}

TEST_F(ChartTest, ValuesThatAreNotFiniteDrawQuickly) {
  const std::vector<std::vector<std::vector<double>>> cases = {
      {{kInf, 1}},        {{-kInf, 1}},         {{kNaN}},
      {{1e308, -1e308}},  {{1e300, 1e300 + 1}}, {{9007199254740992.0, 9007199254740993.0}},
      {{-1e-300, 1e-300}}};
  for (ChartKind kind : {ChartKind::ChartColumns, ChartKind::ChartLines, ChartKind::ChartArea, ChartKind::ChartPie}) {
    for (const auto& values : cases) {
      auto c = put(newChart(kind, "t"), {0, 0, 320, 220});
      GuiLock hold;
      c->series = values;
      const auto t0 = std::chrono::steady_clock::now();
      drawnTexts(sdl, *c, drawing(), win->theme);
      EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
      EXPECT_LE(sdl.count("TTF_RenderText_Blended"), 1000u);
    }
  }
}

// Columns of a dense series or an area, cut into bands and what sticks out:
// every pixel of a column is covered once, no other pixel at all (a
// translucent fill would otherwise blend a pixel twice).
TEST(ChartMath, ColumnPiecesCoverEachPixelOnce) {
  std::vector<std::vector<ChartColumn>> cases = {
      {},
      {{5, 5}, {7, 3}},                       // empty columns only
      {{0, 10}, {0, 10}, {0, 10}},            // one band
      {{0, 10}, {2, 8}, {5, 5}, {1, 12}},     // a gap splits the run
      {{-3, 40}, {10, 11}, {-3, 40}, {0, 2}}  // a thin column between tall ones
  };
  unsigned seed = 11;
  for (int n = 0; n < 40; ++n) {
    std::vector<ChartColumn> cols;
    for (int k = 0; k < 60; ++k) {
      seed = seed * 1103515245 + 12345;
      const double a = static_cast<double>((seed >> 8) % 50), b = static_cast<double>((seed >> 20) % 50);
      cols.push_back({a, n % 2 ? b : a + static_cast<double>((seed >> 4) % 7)});
    }
    cases.push_back(cols);
  }
  for (const auto& cols : cases) {
    const double x0 = -7;
    std::map<std::pair<int, int>, int> covered;
    for (const Rect& r : columnPieces(x0, cols)) {
      ASSERT_GT(r.w, 0);
      ASSERT_GT(r.h, 0);
      for (int x = static_cast<int>(r.x); x < r.x + r.w; ++x)
        for (int y = static_cast<int>(r.y); y < r.y + r.h; ++y) ++covered[{x, y}];
    }
    std::size_t expected = 0;
    for (std::size_t k = 0; k < cols.size(); ++k)
      for (double y = cols[k].top; y < cols[k].bottom; ++y) {
        ++expected;
        EXPECT_EQ((covered[{static_cast<int>(x0) + static_cast<int>(k), static_cast<int>(y)}]), 1);
      }
    EXPECT_EQ(covered.size(), expected);
  }
  // Noise: columns spanning nearly the whole plot go out as one band and
  // their short ends, not one rectangle per column.
  std::vector<ChartColumn> noise;
  for (int k = 0; k < 700; ++k) noise.push_back({10.0 + k % 3, 440.0 - k % 5});
  EXPECT_LT(columnPieces(0, noise).size(), 3 * noise.size() / 2);
  EXPECT_LT(columnPieces(0, noise).front().w, 701);
  EXPECT_GT(columnPieces(0, noise).front().w, 100);
}

}  // namespace
}  // namespace kbgui::testctl
