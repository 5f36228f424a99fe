// The machine's read bandwidth: the ceiling of token generation, which
// streams every weight once per token and writes next to nothing.
//
//   llm_read_bench [THREADS...]   (default: 1 and 4) one line per count:
//                                 "THREADS GB/s", median of 7 passes
//
// A 1 GiB buffer (far past any last-level cache) is filled once, then read
// by THREADS threads, each over its own contiguous slice with 256-bit loads
// into four independent sums (the loads, not the adds, are the limit).
// Thread i is pinned to the i-th processor of the process's affinity, so
// `taskset -c 0-3 llm_read_bench 1 4` measures the processors the engine
// runs on under the same taskset. Each result is printed on its own line;
// the last line holds the last count's figure alone, for scripts.
#include <immintrin.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr size_t kBytes = size_t(1) << 30;
constexpr int kPasses = 7;

__attribute__((target("avx2"))) uint64_t readSpan(const uint8_t* p, size_t n) {
  __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0;
  for (size_t o = 0; o + 128 <= n; o += 128) {
    s0 = _mm256_add_epi64(s0, _mm256_load_si256(reinterpret_cast<const __m256i*>(p + o)));
    s1 = _mm256_add_epi64(s1, _mm256_load_si256(reinterpret_cast<const __m256i*>(p + o + 32)));
    s2 = _mm256_add_epi64(s2, _mm256_load_si256(reinterpret_cast<const __m256i*>(p + o + 64)));
    s3 = _mm256_add_epi64(s3, _mm256_load_si256(reinterpret_cast<const __m256i*>(p + o + 96)));
  }
  const __m256i s = _mm256_add_epi64(_mm256_add_epi64(s0, s1), _mm256_add_epi64(s2, s3));
  alignas(32) uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), s);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

std::vector<int> allowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) cpus.push_back(c);
  return cpus;
}

void pinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// One pass: every thread reads its slice; the wall time of the slowest.
double pass(const uint8_t* buf, int threads, const std::vector<int>& cpus, uint64_t& sink) {
  const size_t slice = (kBytes / size_t(threads)) & ~size_t(127);
  std::vector<uint64_t> sums(static_cast<size_t>(threads), 0);
  std::vector<std::thread> pool;
  // The threads start together on a flag so that thread start-up stays out
  // of the timed span.
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::chrono::steady_clock::time_point t0;
  for (int i = 0; i < threads; ++i)
    pool.emplace_back([&, i] {
      pinTo(cpus[size_t(i) % cpus.size()]);
      ready.fetch_add(1);
      while (!go.load(std::memory_order_acquire)) _mm_pause();
      sums[size_t(i)] = readSpan(buf + size_t(i) * slice, slice);
    });
  while (ready.load() < threads) _mm_pause();
  t0 = std::chrono::steady_clock::now();
  go.store(true, std::memory_order_release);
  for (std::thread& t : pool) t.join();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  for (uint64_t s : sums) sink += s;
  return double(slice) * threads / secs / 1e9;
}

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
  auto* buf = static_cast<uint8_t*>(std::aligned_alloc(4096, kBytes));
  if (buf == nullptr) return 1;
  // Written once, so that every page is really there before timing.
  std::memset(buf, 1, kBytes);
  uint64_t sink = 0;
  double last = 0;
  for (int threads : counts) {
    std::vector<double> runs;
    for (int p = 0; p < kPasses; ++p) runs.push_back(pass(buf, threads, cpus, sink));
    std::sort(runs.begin(), runs.end());
    last = runs[kPasses / 2];
    std::printf("%d thread(s) : %.2f Go/s en lecture\n", threads, last);
  }
  std::printf("%.2f\n", last);
  std::free(buf);
  return sink == 42 ? 3 : 0;  // keeps the sums alive
}
