// Case mapping throughput: pure ASCII (fast path) against accented text.
#include "base/unicase.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Appends whole copies until at least `bytes` is reached, so a multibyte character is never cut:
// 18-byte pieces give 3641 copies, 65538 bytes for 65536 asked. `piece` must not be empty, or the
// loop never ends.
std::string repeated(const std::string& piece, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += piece;
  return out;
}

void BM_UpperAscii(benchmark::State& state) {
  const std::string text = repeated("identifiant_total ", 64 * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(varno::upperUtf8(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_UpperAscii);

// The piece is 13 characters but 18 UTF-8 bytes, as long as the ASCII one, so both rates cover
// equal input sizes.
void BM_UpperAccented(benchmark::State& state) {
  const std::string text = repeated("élève à côté ", 64 * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(varno::upperUtf8(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_UpperAccented);

// Sets no byte count: with 7 bytes of input, the time per call is the figure to read.
void BM_UpperShortIdentifier(benchmark::State& state) {
  const std::string name = "montant";
  for (auto _ : state) benchmark::DoNotOptimize(varno::upperUtf8(name));
}
BENCHMARK(BM_UpperShortIdentifier);

}  // namespace

BENCHMARK_MAIN();
