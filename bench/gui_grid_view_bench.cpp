// The Grid at scale: one frame of a scroll (a wheel step, then the whole
// window drawn) on SDL's offscreen driver, with 100,000 rows of 10 columns,
// three footer aggregates and a break column. Target: within 16 ms.
#include <benchmark/benchmark.h>

#include <random>

#include "gui/controls/grid/grid_geometry.h"
#include "gui/controls/grid/grid_model.h"
#include "gui/controls/grid/grid_number.h"
#include "gui/core/layout.h"
#include "gui/core/registry.h"
#include "gui/core/tree.h"
#include "tests/gui/harness/offscreen.h"

namespace kbgui {
namespace {

constexpr int kRows = 100000;

std::shared_ptr<Grid> bigGrid(const std::shared_ptr<Window>& w) {
  auto g = addChild(w, newGrid(true, true, FillProgram));
  GuiLock hold;
  addColumn(*g, "groupe", "Groupe", ColumnText, 110, {}, -1);
  addColumn(*g, "article", "Article", ColumnText, 140, {}, -1);
  addColumn(*g, "qte", "Quantité", ColumnNumber, 90, {}, 2)->footer = FooterSum;
  addColumn(*g, "prix", "Prix", ColumnNumber, 90, {}, -1)->footer = FooterAverage;
  addColumn(*g, "date", "Date", ColumnDate, 100, {}, -1);
  addColumn(*g, "statut", "Statut", ColumnCombo, 100, {"ok", "retard"}, -1);
  addColumn(*g, "paye", "Payé", ColumnCheck, 60, {}, -1)->footer = FooterCount;
  addColumn(*g, "note", "Note", ColumnText, 120, {}, -1);
  addColumn(*g, "code", "Code", ColumnText, 80, {}, -1);
  addColumn(*g, "fiche", "Fiche", ColumnButton, 80, {}, -1);
  std::mt19937 rng(7);
  for (int i = 0; i < kRows; ++i) {
    addLine(*g, {"groupe " + std::to_string(i / 50), "article " + std::to_string(i),
                 std::to_string(rng() % 1000) + "," + std::to_string(rng() % 100),
                 std::to_string(rng() % 100000) + ".5", "2024" + std::to_string(1001 + i % 28), i % 3 ? "ok" : "retard",
                 i % 2 ? "1" : "0", "note " + std::to_string(rng() % 97), "C" + std::to_string(i), "voir"});
  }
  g->breakColumn = 0;
  g->scrollRow = kRows / 2;
  g->formats.push_back({5, FormatEqual, "retard", Color{}, rgb(200, 30, 30), true});
  return g;
}

void BM_GridScrollFrame(benchmark::State& state) {
  harness::Offscreen screen;
  if (std::string e = screen.open(1000, 700); !e.empty()) {
    state.SkipWithError(e.c_str());
    return;
  }
  Theme theme = themeLinux(false);
  theme.fonts = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
  auto w = newWindow("Banc", 1000, 700, nullptr, theme, LayoutKind::LayoutVertical);
  auto g = bigGrid(w);
  if (state.range(0) == 0) {
    // Without the footers: what the row walks of the aggregates cost.
    for (auto& c : g->columns) c->footer = FooterNone;
  }
  g->stretch = true;
  g->grow = 1;
  Drawing d(screen.renderer);
  {
    GuiLock hold;
    w->drawing = std::shared_ptr<Drawing>(&d, [](Drawing*) {});
  }
  double step = -1;
  auto frame = [&] {
    GuiLock hold;
    // Down the rows, and back up at the end.
    if (g->scrollRow > static_cast<std::int64_t>(g->visual.size()) - 40) step = 1;
    if (g->scrollRow < 40) step = -1;
    g->onWheel(0, step);
    d.configure(w->theme);
    layoutControl(*w->root, {0, 0, 1000, 700}, d, w->theme);
    d.clearWith(w->theme.window);
    drawTree(*w->root, d, w->theme);
    SDL_RenderPresent(screen.renderer);
  };
  frame();
  for (auto _ : state) frame();
  {
    GuiLock hold;
    w->drawing.reset();
  }
  d.dispose();
}
BENCHMARK(BM_GridScrollFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The parts of a frame that walk every row: the visual rows with their
// break headers, and the three footer aggregates.
void BM_GridBuildVisual(benchmark::State& state) {
  auto w = newWindow("Banc", 1000, 700, nullptr, themeLinux(false), LayoutKind::LayoutVertical);
  auto g = bigGrid(w);
  GuiLock hold;
  for (auto _ : state) {
    buildVisual(*g);
    benchmark::DoNotOptimize(g->visual.data());
  }
}
BENCHMARK(BM_GridBuildVisual)->Unit(benchmark::kMillisecond);

void BM_GridFooters(benchmark::State& state) {
  auto w = newWindow("Banc", 1000, 700, nullptr, themeLinux(false), LayoutKind::LayoutVertical);
  auto g = bigGrid(w);
  GuiLock hold;
  for (auto _ : state) {
    for (std::int64_t c : {2, 3, 6}) {
      benchmark::DoNotOptimize(aggregate(*g, c, g->columns[static_cast<std::size_t>(c)]->footer, 0, -1));
    }
  }
}
BENCHMARK(BM_GridFooters)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kbgui

BENCHMARK_MAIN();
