// Replace all on a large text: every "a" of 1 MB replaced by "aa", as the
// find dialog's "Tout remplacer" does on an Input. Target: under 50 ms.
//
//   gui_find_bench    Google Benchmark of replaceAllInText on 1 MB (a third
//                     of its bytes are "a") and of findInText over the same
//                     text without a match (one whole scan, case folded).
#include <benchmark/benchmark.h>

#include <string>

#include "gui/dialogs/find.h"

using namespace kbgui;

namespace {

std::string megabyte() {
  std::string s;
  s.reserve(1 << 20);
  while (s.size() < (1u << 20)) s += "abc def ";
  return s;
}

void BM_ReplaceAllOneMegabyte(benchmark::State& state) {
  const std::string text = megabyte();
  FindRequest r;
  r.findText = "a";
  r.replaceText = "aa";
  std::int64_t count = 0;
  for (auto _ : state) {
    std::string out = replaceAllInText(text, r, count);
    benchmark::DoNotOptimize(out);
  }
  state.counters["remplacements"] = static_cast<double>(count);
}
BENCHMARK(BM_ReplaceAllOneMegabyte)->Unit(benchmark::kMillisecond);

void BM_FindNothingInOneMegabyte(benchmark::State& state) {
  const std::string text = megabyte();
  FindRequest r;
  r.findText = "zzz";
  for (auto _ : state) benchmark::DoNotOptimize(findInText(text, r, 0, true));
}
BENCHMARK(BM_FindNothingInOneMegabyte)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
