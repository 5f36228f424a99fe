// Chart, Calendar, Kanban, TreeMap and Gantt Chart on real SDL (offscreen
// driver) with DejaVu Sans, light and dark: sample data a user would see,
// kept as PNG in build/screenshots/, with a few pixels checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "gui/controls/calendar.h"
#include "gui/controls/chart.h"
#include "gui/controls/gantt.h"
#include "gui/controls/kanban.h"
#include "gui/controls/tree_map.h"
#include "gui/core/layout.h"
#include "gui/core/registry.h"
#include "gui/core/tree.h"
#include "tests/gui/harness/gallery.h"
#include "tests/gui/harness/offscreen.h"

namespace kbgui {
namespace {

using harness::at;
using harness::inChild;
using harness::kDejaVu;
using harness::Offscreen;

std::shared_ptr<Chart> chart(ChartKind kind, const std::string& title, int series) {
  auto c = newChart(kind, title);
  const double data[3][6] = {{12, 19, 7, 15, 22, 17}, {8, 11, 14, 9, 13, 18}, {-4, 6, 3, 10, 5, 8}};
  for (int s = 0; s < series; ++s)
    for (int i = 0; i < 6; ++i) {
      ensureSize(*c, s, i);
      c->series[s][i] = data[s][i];
    }
  if (series >= 2) c->seriesLabels = {"Nord", "Sud", "Est"};
  c->seriesLabels.resize(c->series.size());
  c->categoryLabels = {"Jan", "Fév", "Mar", "Avr", "Mai", "Juin"};
  return c;
}

struct Board {
  std::shared_ptr<Window> w;
  std::shared_ptr<Calendar> cal;
  std::shared_ptr<Kanban> kanban;
};

// Page 1: four charts. Page 2: calendar, kanban (a card dragged), treemap,
// gantt.
std::shared_ptr<Window> chartsPage(const Theme& theme) {
  auto w = newWindow("graphes", 700, 480, nullptr, theme, LayoutKind::LayoutAbsolute);
  at(w, chart(ChartKind::ChartColumns, "Ventes par région", 3), 10, 10, 335, 225);
  at(w, chart(ChartKind::ChartLines, "Tendance", 2), 355, 10, 335, 225);
  at(w, chart(ChartKind::ChartArea, "", 2), 10, 245, 335, 225);
  auto pie = at(w, chart(ChartKind::ChartPie, "Parts", 1), 355, 245, 335, 225);
  pie->categoryLabels = {"Jan", "Fév", "Mar", "Avr", "Mai", "Juin"};
  return w;
}

Board controlsPage(const Theme& theme) {
  Board b;
  b.w = newWindow("controles", 920, 580, nullptr, theme, LayoutKind::LayoutAbsolute);
  auto& w = b.w;
  b.cal = at(w, newCalendar("20260318"), 10, 10, 280, 290);
  b.kanban = at(w, newKanban(), 300, 10, 590, 290);
  b.kanban->lists = {{"À faire", {"Relancer client\nFacture 2026-031", "Inventaire", "Devis"}},
                     {"En cours", {"Migration base\nDuckDB", "Étiquettes"}},
                     {"Fini", {"Sauvegarde"}}};
  b.kanban->selectedList = 1;
  b.kanban->selectedCard = 0;
  auto tm = at(w, newTreeMap(), 10, 310, 380, 240);
  tm->items = {{"Logiciel", 42}, {"Matériel", 25}, {"Services", 18}, {"Formation", 9}, {"Support", 6}, {"Divers", 3}};
  tm->selected = 1;
  auto g = at(w, newGantt(), 400, 310, 490, 240);
  g->tasks = {{"Analyse", 0, 3, 1}, {"Conception", 2, 4, 0.6}, {"Réalisation", 5, 8, 0.25},
              {"Tests", 11, 3, 0},  {"Recette", 13.5, 1.5, 0}, {"Mise en service", 15, 1, 0},
              {"Suivi", 16, 4, 0}};
  g->selected = 2;
  return b;
}

std::string renderAll() {
  Offscreen screen;
  if (std::string e = screen.open(920, 580); !e.empty()) return e;
  Drawing d(screen.renderer);
  setCalendarToday([] { return CalDate{2026, 3, 11}; });
  std::string failures;
  const std::pair<const char*, Theme> themes[] = {{"linux", themeLinux(false)}, {"linux_sombre", themeLinux(true)}};
  for (auto [name, theme] : themes) {
    theme.fonts = {kDejaVu};
    d.configure(theme);
    if (!d.font) return "DejaVu Sans did not open";

    auto page = [&](const std::shared_ptr<Window>& w, int width, int height, const std::string& shot) {
      GuiLock hold;
      w->drawing = std::shared_ptr<Drawing>(&d, [](Drawing*) {});
      layoutControl(*w->root, {0, 0, double(width), double(height)}, d, theme);
      d.clearWith(theme.window);
      drawTree(*w->root, d, theme);
      screen.save(shot);
    };
    auto charts = chartsPage(theme);
    page(charts, 920, 580, std::string("graphes_") + name);
    charts->drawing.reset();
    charts->destroyed = true;

    Board b = controlsPage(theme);
    {
      GuiLock hold;
      b.cal->focused = true;
      // A card of "À faire" held and dragged over "Fini".
      b.kanban->pressed = b.kanban->dragging = true;
      b.kanban->dragList = 0;
      b.kanban->dragCard = 2;
      b.w->lastX = 800;
      b.w->lastY = 200;
    }
    page(b.w, 920, 580, std::string("planning_") + name);
    const harness::Image img = screen.read();
    // The selected 18 March is a disc in the accent: its cell centre.
    GuiLock hold;
    const CalGeometry g = calGeometry(*b.cal, theme);
    const int cell = 3 * 7 + 2;  // Monday 23 Feb + 23 days = Wednesday 18 March
    const double cx = g.grid.x + (cell % 7 + 0.5) * g.cellWidth();
    const double cy = g.grid.y + (cell / 7 + 0.5) * g.cellHeight() - g.cellHeight() * 0.35;
    const auto px = img.at(static_cast<int>(cx), static_cast<int>(cy));
    if (!(px == harness::Image::Pixel{theme.accent.r, theme.accent.g, theme.accent.b, 255}))
      failures += std::string(name) + ": the selected day is not in the accent\n";
    b.w->drawing.reset();
    b.w->destroyed = true;
  }
  setCalendarToday(nullptr);
  d.dispose();
  return failures;
}

TEST(OffscreenCharts, SampleDataLightAndDark) {
  ASSERT_TRUE(std::filesystem::exists(kDejaVu)) << "fonts-dejavu-core absent";
  EXPECT_EQ(inChild(renderAll), "");
}

}  // namespace
}  // namespace kbgui

namespace kbgui {
namespace {

std::string compare(const harness::Image& one, const harness::Image& dense);

// A series denser than the pixels, filled column by column, covers the pixels that
// drawing every segment and mark covers, give or take the band edges.
std::string denseMatchesOneByOne() {
  harness::Offscreen screen;
  if (std::string e = screen.open(400, 200, false); !e.empty()) return e;
  Drawing d(screen.renderer);
  std::vector<Point> pts;
  double y = 100;
  unsigned seed = 5;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 1103515245 + 12345;
    y = std::clamp(y + static_cast<double>((seed >> 16) % 9) - 4, 20.0, 180.0);
    pts.push_back({20 + i * 0.12, y});
  }
  const Color black = rgb(0, 0, 0), white = rgb(255, 255, 255);
  auto render = [&](double slot, const char* shot) {
    d.clearWith(white);
    drawLineSeries(d, pts, black, slot);
    screen.save(shot);
    return screen.read();
  };
  const harness::Image one = render(1, "serie_dense_un_par_un"), dense = render(0.12, "serie_dense_colonnes");
  if (std::string e = compare(one, dense); !e.empty()) return "lines: " + e;
  auto area = [&](double slot, const char* shot) {
    d.clearWith(white);
    drawAreaUnder(d, pts, 190, black, slot);
    screen.save(shot);
    return screen.read();
  };
  const harness::Image polygon = area(1, "aire_dense_polygone"), columns = area(0.12, "aire_dense_colonnes");
  if (std::string e = compare(polygon, columns); !e.empty()) return "area: " + e;
  return "";
}

// Pictures of black ink on white that agree within a pixel, but for 1 % of
// the ink.
std::string compare(const harness::Image& one, const harness::Image& dense) {
  // Edges may move by a pixel (rounding of the column extents): a pixel
  // counts as different when the other picture has no ink within a pixel.
  auto ink = [](const harness::Image& img, int x, int y) {
    return x >= 0 && y >= 0 && x < 400 && y < 200 && img.at(x, y).r < 128;
  };
  auto near = [&](const harness::Image& img, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (ink(img, x + dx, y + dy)) return true;
    return false;
  };
  int inked = 0, differ = 0;
  for (int py = 0; py < 200; ++py)
    for (int px = 0; px < 400; ++px) {
      inked += ink(one, px, py);
      differ += (ink(one, px, py) && !near(dense, px, py)) || (ink(dense, px, py) && !near(one, px, py));
    }
  if (inked == 0) return "nothing drawn";
  if (differ * 100 > inked) return std::to_string(differ) + " pixels differ of " + std::to_string(inked);
  return "";
}

TEST(OffscreenCharts, DenseSeriesCoverWhatEveryMarkCovers) { EXPECT_EQ(inChild(denseMatchesOneByOne), ""); }

}  // namespace
}  // namespace kbgui

namespace kbgui {
namespace {

// The series and areas of a dense chart fill bands and their ends instead of
// one rectangle per pixel column: on the real renderer, with a translucent
// colour over a striped ground, the picture is the same byte for byte.
std::string piecesMatchColumns() {
  harness::Offscreen screen;
  if (std::string e = screen.open(400, 200, false); !e.empty()) return e;
  Drawing d(screen.renderer);
  std::vector<ChartColumn> cols;
  unsigned seed = 3;
  for (int k = 0; k < 380; ++k) {
    seed = seed * 1103515245 + 12345;
    const double a = static_cast<double>((seed >> 8) % 190), b = static_cast<double>((seed >> 20) % 190);
    // Noise columns, an area's columns down to a base, and a few empty ones.
    if (k < 150)
      cols.push_back({std::min(a, b), std::max(a, b)});
    else if (k < 370)
      cols.push_back({std::round(60 + 40 * std::sin(k / 9.0)) + static_cast<double>(seed % 3), 185});
    else
      cols.push_back({50, 50});
  }
  const Color ink = rgb(30, 90, 200, 70);
  auto render = [&](const std::vector<Rect>& rects, const char* shot) {
    d.clearWith(rgb(255, 255, 255));
    for (int y = 0; y < 200; y += 4) d.fillRect({0, double(y), 400, 2}, rgb(200, 60, 40, 120));
    d.fillRects(rects, ink);
    screen.save(shot);
    return screen.read();
  };
  std::vector<Rect> single;
  for (std::size_t k = 0; k < cols.size(); ++k)
    if (cols[k].bottom > cols[k].top) single.push_back({10.0 + k, cols[k].top, 1, cols[k].bottom - cols[k].top});
  const harness::Image one = render(single, "colonnes_une_par_une");
  const harness::Image pieces = render(columnPieces(10, cols), "colonnes_en_bandes");
  if (one.rgba != pieces.rgba) return "the pictures differ";
  return "";
}

TEST(OffscreenCharts, BandsDrawWhatColumnsDraw) { EXPECT_EQ(inChild(piecesMatchColumns), ""); }

}  // namespace
}  // namespace kbgui
