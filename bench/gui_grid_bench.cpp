// The Grid's data half at scale: 100,000 rows of 10 columns with three
// footers and a break column.
//
// Targets: sorting a number column at most 2x the reference below (the
// same keys parsed beforehand, std::stable_sort of the row indexes, the
// rows moved into place); CSV and JSON import and export of some 10 MB no
// slower than Python's csv and json modules, which bench/grid_exchange.sh
// runs side by side with the BM_Grid*Csv and BM_Grid*Json benchmarks here.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "gui/controls/grid/grid_csv.h"
#include "gui/controls/grid/grid_json.h"
#include "gui/controls/grid/grid_model.h"
#include "gui/core/number_text.h"

namespace kbgui {
namespace {

constexpr int kRows = 100000;

// 10 columns: a group name (the break), an id, prices and quantities, a
// date, a check, and some text. About 10 MB as CSV.
std::shared_ptr<Grid> bigGrid() {
  auto g = newGrid(true, true, FillProgram);
  const std::pair<const char*, std::uint8_t> cols[] = {
      {"group", ColumnText}, {"id", ColumnNumber},    {"price", ColumnNumber}, {"qty", ColumnNumber},
      {"when", ColumnDate},  {"ok", ColumnCheck},     {"label", ColumnText},   {"note", ColumnText},
      {"city", ColumnText},  {"amount", ColumnNumber}};
  for (const auto& [name, kind] : cols) addColumn(*g, name, "", kind, 100, {}, 2);
  g->columns[2]->footer = FooterSum;
  g->columns[3]->footer = FooterAverage;
  g->columns[9]->footer = FooterCount;
  g->breakColumn = 0;
  std::mt19937 rng(42);
  const char* cities[] = {"Lyon", "Paris", "Nantes", "Lille", "Brest, Finistère"};
  g->rows.reserve(kRows);
  for (int i = 0; i < kRows; ++i) {
    addLine(*g, {"G" + std::to_string(rng() % 50), std::to_string(i),
                 std::to_string(rng() % 100000) + "." + std::to_string(rng() % 100), std::to_string(rng() % 1000),
                 "2024" + std::to_string(1001 + rng() % 1130), (rng() & 1) ? "1" : "0",
                 "item " + std::to_string(rng() % 99999), (rng() % 7 == 0) ? "say \"hi\"" : "plain note",
                 cities[rng() % 5], std::to_string(rng() % 1000000) + "," + std::to_string(rng() % 100)});
  }
  return g;
}

const Grid& shared() {
  static std::shared_ptr<Grid> g = bigGrid();
  return *g;
}

void BM_GridSortNumberColumn(benchmark::State& state) {
  const Grid& base = shared();
  for (auto _ : state) {
    state.PauseTiming();
    auto g = newGrid(true, true, FillProgram);
    for (const auto& c : base.columns) addColumn(*g, c->name, "", c->kind, 100, {}, 2);
    g->rows = base.rows;
    state.ResumeTiming();
    sortBy(*g, 2, true);
    benchmark::DoNotOptimize(g->rows.data());
  }
}
BENCHMARK(BM_GridSortNumberColumn)->Unit(benchmark::kMillisecond);

// A text column (the cities): folded once per sort, compared as bytes.
void BM_GridSortTextColumn(benchmark::State& state) {
  const Grid& base = shared();
  for (auto _ : state) {
    state.PauseTiming();
    auto g = newGrid(true, true, FillProgram);
    for (const auto& c : base.columns) addColumn(*g, c->name, "", c->kind, 100, {}, 2);
    g->rows = base.rows;
    state.ResumeTiming();
    sortBy(*g, 6, true);
    benchmark::DoNotOptimize(g->rows.data());
  }
}
BENCHMARK(BM_GridSortTextColumn)->Unit(benchmark::kMillisecond);

// The reference of the sort target.
void BM_StableSortParsedKeys(benchmark::State& state) {
  const Grid& base = shared();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<GridRow> rows = base.rows;
    std::vector<double> parsed(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      parsed[i] = std::strtod(cellText(rows[i], 2).c_str(), nullptr);
    }
    state.ResumeTiming();
    std::vector<std::size_t> idx(rows.size());
    for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
    std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) { return parsed[a] < parsed[b]; });
    std::vector<GridRow> sorted;
    sorted.reserve(rows.size());
    for (std::size_t i : idx) sorted.push_back(std::move(rows[i]));
    benchmark::DoNotOptimize(sorted.data());
  }
}
BENCHMARK(BM_StableSortParsedKeys)->Unit(benchmark::kMillisecond);

// A sort that parses every cell and groups by the break column first.
void BM_GridSortWithBreak(benchmark::State& state) {
  const Grid& base = shared();
  for (auto _ : state) {
    state.PauseTiming();
    auto g = newGrid(true, true, FillProgram);
    for (const auto& c : base.columns) addColumn(*g, c->name, "", c->kind, 100, {}, 2);
    g->rows = base.rows;
    g->breakColumn = 0;
    state.ResumeTiming();
    sortBy(*g, 9, false);
    benchmark::DoNotOptimize(g->rows.data());
  }
}
BENCHMARK(BM_GridSortWithBreak)->Unit(benchmark::kMillisecond);

void BM_GridToCsv(benchmark::State& state) {
  const Grid& g = shared();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = toCsv(g, ',', true);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_GridToCsv)->Unit(benchmark::kMillisecond);

void BM_GridFromCsv(benchmark::State& state) {
  const std::string text = toCsv(shared(), ',', true);
  for (auto _ : state) {
    auto g = newGrid(true, true, FillProgram);
    benchmark::DoNotOptimize(fromCsv(*g, text, ',', true, false));
    state.PauseTiming();
    g.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GridFromCsv)->Unit(benchmark::kMillisecond);

void BM_GridToJson(benchmark::State& state) {
  const Grid& g = shared();
  const bool pretty = state.range(0) != 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = toJson(g, pretty);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_GridToJson)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_GridFromJson(benchmark::State& state) {
  const std::string text = toJson(shared(), true);
  for (auto _ : state) {
    auto g = newGrid(true, true, FillProgram);
    benchmark::DoNotOptimize(fromJson(*g, text, false));
    state.PauseTiming();
    g.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GridFromJson)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kbgui

// Writes the benchmark's CSV and JSON files for the Python side of
// bench/grid_exchange.sh, then runs the benchmarks.
int main(int argc, char** argv) {
  if (const char* out = std::getenv("KBGRID_BENCH_FILES")) {
    const std::string dir = out;
    kbgui::writeText(dir + "/grid.csv", kbgui::toCsv(kbgui::shared(), ',', true));
    kbgui::writeText(dir + "/grid.json", kbgui::toJson(kbgui::shared(), true));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
