// One frame of the data-view controls under the offscreen driver (clear,
// draw, present), against a 60 Hz budget of 16 ms: a Chart of 10 series x
// 10,000 points (columns, lines, areas; and lines of noise), a TreeMap of
// 10,000 items with its order cached and, for comparison, reordered at
// every frame, and a Gantt Chart of 100,000 tasks (only the visible rows
// are drawn), of a task of infinite duration and of a range of 0 .. 1e300.
#include <benchmark/benchmark.h>

#include <limits>
#include <memory>
#include <random>
#include <string>

#include "gui/controls/chart.h"
#include "gui/controls/gantt.h"
#include "gui/controls/tree_map.h"
#include "tests/gui/harness/offscreen.h"

namespace kbgui {
namespace {

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Screen {
  harness::Offscreen screen;
  std::unique_ptr<Drawing> d;
  Theme theme = themeLinux(false);
  std::string error;
  Screen() {
    error = screen.open(800, 500);
    if (!error.empty()) return;
    theme.fonts = {kDejaVu};
    d = std::make_unique<Drawing>(screen.renderer);
    d->configure(theme);
  }
  ~Screen() {
    if (d) d->dispose();
  }
  void frame(Control& c) {
    d->clearWith(theme.window);
    c.draw(*d, theme);
    SDL_RenderPresent(screen.renderer);
  }
};

template <typename F>
void runFrames(benchmark::State& state, Control& c, F beforeFrame, const std::string& shot = "") {
  Screen s;
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  c.rect = {10, 10, 780, 480};
  beforeFrame();
  s.frame(c);  // fills the text cache
  for (auto _ : state) {
    beforeFrame();
    s.frame(c);
  }
  // The last frame, to be looked at in build/screenshots.
  if (!shot.empty()) s.screen.save(shot);
}

void BM_Chart10Series10000Points(benchmark::State& state) {
  auto c = newChart(static_cast<ChartKind>(state.range(0)), "Mesures");
  std::mt19937 rng(1);
  const bool noise = state.range(1) != 0;
  for (int s = 0; s < 10; ++s) {
    ensureSize(*c, s, 9999);
    // Measurements: a random walk per series; or noise, every point
    // anywhere in the range (each series then covers the whole plot).
    double v = 100.0 * s;
    for (double& x : c->series[s]) {
      v += static_cast<double>(rng() % 21) - 10;
      x = noise ? static_cast<double>(rng() % 1000) - 100 : v;
    }
  }
  runFrames(
      state, *c, [] {}, "banc_graphe_" + std::to_string(state.range(0)) + "_" + std::to_string(state.range(1)));
}
BENCHMARK(BM_Chart10Series10000Points)
    ->Args({0, 0})  // columns
    ->Args({1, 0})  // lines
    ->Args({2, 0})  // areas
    ->Args({1, 1})  // lines of noise
    ->Unit(benchmark::kMillisecond);

std::shared_ptr<TreeMap> treeMap10000() {
  auto tm = newTreeMap();
  std::mt19937 rng(2);
  // Values 1..100: many equal values, so the order takes the exchange path.
  for (int i = 0; i < 10000; ++i)
    tm->items.push_back({"item " + std::to_string(i), static_cast<double>(1 + rng() % 100)});
  return tm;
}

void BM_TreeMap10000Cached(benchmark::State& state) {
  auto tm = treeMap10000();
  runFrames(state, *tm, [] {});
}
BENCHMARK(BM_TreeMap10000Cached)->Unit(benchmark::kMillisecond);

void BM_TreeMap10000Reordered(benchmark::State& state) {
  auto tm = treeMap10000();
  bool flip = false;
  // One value changes before each frame, so the order is computed again.
  runFrames(state, *tm, [&] { tm->items[0].value = (flip = !flip) ? 50 : 51; });
}
BENCHMARK(BM_TreeMap10000Reordered)->Unit(benchmark::kMillisecond);

void BM_Gantt(benchmark::State& state) {
  auto g = newGantt();
  const double inf = std::numeric_limits<double>::infinity();
  switch (state.range(0)) {
    case 0:
      for (int i = 0; i < 100000; ++i) g->tasks.push_back({"Tâche " + std::to_string(i), i * 0.5, 3, 0.4});
      g->scrollRow = 50000;
      break;
    case 1: g->tasks = {{"Sans fin", 0, inf, 0.5}, {"Court", 2, 3, 1}}; break;
    case 2: g->tasks = {{"Immense", 0, 1e300, 0.5}, {"Court", 2, 3, 1}}; break;
  }
  runFrames(state, *g, [] {});
}
BENCHMARK(BM_Gantt)
    ->Arg(0)  // 100,000 tasks
    ->Arg(1)  // an infinite duration
    ->Arg(2)  // 0 .. 1e300
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kbgui

BENCHMARK_MAIN();
