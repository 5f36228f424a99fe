// Table and number-formatting costs that every script pays.
#include <benchmark/benchmark.h>

#include "lang/core.h"
#include "lang/number_text.h"

using namespace varno;

static void BM_TableArraySetGet(benchmark::State& st) {
  for (auto _ : st) {
    // Built inside the timed loop, so each iteration also pays for filling a new table from empty.
    auto t = newLTable();
    for (int64_t i = 1; i <= 1000; ++i) rawSet(*t, intV(i), intV(i));
    int64_t s = 0;
    // Reads .i without a type check, since keys 1 to 1000 were all just stored as integers; s ends
    // at 500500.
    for (int64_t i = 1; i <= 1000; ++i) s += rawGet(*t, intV(i)).i;
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_TableArraySetGet);

static void BM_TableStringKeys(benchmark::State& st) {
  std::vector<Value> keys;
  for (int i = 0; i < 64; ++i) keys.push_back(strV("CHAMP" + std::to_string(i)));
  auto t = newLTable();
  // Filling happens before timing starts, so the loop below measures lookups alone, with s
  // reaching 64 each pass.
  for (auto& k : keys) rawSet(*t, k, intV(1));
  for (auto _ : st) {
    int64_t s = 0;
    for (auto& k : keys) s += rawGet(*t, k).i;
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_TableStringKeys);

static void BM_FmtNumber(benchmark::State& st) {
  double x = 0.1;
  for (auto _ : st) {
    benchmark::DoNotOptimize(fmtNumber(x));
    // Changes the input on each pass: 0.1, 1.47, 2.84 and so on.
    x += 1.37;
  }
}
BENCHMARK(BM_FmtNumber);

static void BM_Str2Number(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(str2number(" 12345,75 "));
}
BENCHMARK(BM_Str2Number);

BENCHMARK_MAIN();
