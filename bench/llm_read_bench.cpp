// The machine's read bandwidth: the ceiling of token generation, which
// streams every weight once per token and writes next to nothing.
//
//   llm_read_bench [THREADS...]   (default: 1 and 4) one line per count:
//                                 "THREADS GB/s", median of 7 passes
//
// A 1 GiB buffer (far past any last-level cache) on huge pages is filled
// once, then read by THREADS threads, each over its own contiguous slice;
// each pass reads it with 256-bit plain loads, with the same and a
// prefetch ahead of them, and with plain 512-bit loads where the processor
// has AVX-512, and takes the fastest (bench/read_pass.h).
// Thread i is pinned to the i-th processor of the process's affinity, so
// `taskset -c 0-3 llm_read_bench 1 4` measures the processors the engine
// runs on under the same taskset. Each result is printed on its own line;
// the last line holds the last count's figure alone, for scripts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/read_pass.h"

using varno::bench::allowedCpus;
using varno::bench::newReadBuffer;
using varno::bench::readPass;

namespace {

constexpr size_t kBytes = size_t(1) << 30;
constexpr int kPasses = 7;

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {1, 4};
  for (int c : counts)
    if (c < 1 || c > 1024) {
      std::fprintf(stderr, "nombre de threads invalide : %d\n", c);
      return 2;
    }
  const std::vector<int> cpus = allowedCpus();
  if (cpus.empty()) return 1;
  uint8_t* buf = newReadBuffer(kBytes);
  if (buf == nullptr) return 1;
  uint64_t sink = 0;
  double last = 0;
  for (int threads : counts) {
    std::vector<double> runs;
    for (int p = 0; p < kPasses; ++p) runs.push_back(readPass(buf, kBytes, threads, cpus, sink, p));
    std::sort(runs.begin(), runs.end());
    last = runs[kPasses / 2];
    std::printf("%d thread(s) : %.2f Go/s en lecture\n", threads, last);
  }
  std::printf("%.2f\n", last);
  std::free(buf);
  return sink == 42 ? 3 : 0;  // keeps the sums alive
}
