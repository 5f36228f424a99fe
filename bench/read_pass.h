// The read loop of llm_read_bench, which llm_forward_bench's share also
// runs: THREADS threads, each over its own contiguous slice of a buffer
// on huge pages, thread i pinned to the i-th processor of the process's
// affinity. A pass reads the buffer three ways: 256-bit loads into four
// independent sums (the loads, not the adds, are the limit), the same
// with a prefetch ahead of them, and, where the processor has AVX-512,
// plain 512-bit loads; the fastest read is its figure. Which one reads
// most depends on the host's load, and the roof a share is taken against
// is what the best of them reads: on this host the plain 512-bit read on
// huge pages went 18 to 26 % faster than the two 256-bit reads on small
// pages, which made generation's share look larger than it is.
#pragma once

#include <immintrin.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace varno::bench {

// How far ahead of its loads the prefetched read fetches, with the
// non-temporal hint: what one token's row kernels do with the weights.
// On one processor of a loaded host, plain loads keep too few lines in
// flight and the prefetched read went 10 to 20 % faster; at four threads,
// from 3 % slower to 13 % faster.
constexpr size_t kReadAhead = 6144;

template <bool Ahead>
__attribute__((target("avx2"))) inline uint64_t readSpan(const uint8_t* p, size_t n) {
  __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0;
  for (size_t o = 0; o + 128 <= n; o += 128) {
    if constexpr (Ahead) {
      _mm_prefetch(reinterpret_cast<const char*>(p + o + kReadAhead), _MM_HINT_NTA);
      _mm_prefetch(reinterpret_cast<const char*>(p + o + kReadAhead + 64), _MM_HINT_NTA);
    }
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

// Plain 512-bit loads into four sums, 256 bytes a step.
__attribute__((target("avx512f"))) inline uint64_t readSpan512(const uint8_t* p, size_t n) {
  __m512i s0 = _mm512_setzero_si512(), s1 = s0, s2 = s0, s3 = s0;
  for (size_t o = 0; o + 256 <= n; o += 256) {
    s0 = _mm512_add_epi64(s0, _mm512_load_si512(p + o));
    s1 = _mm512_add_epi64(s1, _mm512_load_si512(p + o + 64));
    s2 = _mm512_add_epi64(s2, _mm512_load_si512(p + o + 128));
    s3 = _mm512_add_epi64(s3, _mm512_load_si512(p + o + 192));
  }
  alignas(64) uint64_t lanes[8];
  _mm512_store_si512(lanes, _mm512_add_epi64(_mm512_add_epi64(s0, s1), _mm512_add_epi64(s2, s3)));
  uint64_t sum = 0;
  for (uint64_t v : lanes) sum += v;
  return sum;
}

inline bool haveAvx512() { return __builtin_cpu_supports("avx512f"); }

// The three reads of a pass.
enum class ReadKind { plain, ahead, wide };

inline uint64_t readSpanOf(ReadKind kind, const uint8_t* p, size_t n) {
  switch (kind) {
    case ReadKind::plain: return readSpan<false>(p, n);
    case ReadKind::ahead: return readSpan<true>(p, n);
    case ReadKind::wide: return readSpan512(p, n);
  }
  return 0;
}

inline std::vector<int> allowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) cpus.push_back(c);
  return cpus;
}

inline void pinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// A buffer of n bytes for readPass, on 2 MiB pages where the kernel gives
// them (as the engine's re-laid matrices are), and written once, so that
// every page is really there before timing; null when the machine refuses
// it. Freed with std::free.
inline uint8_t* newReadBuffer(size_t n) {
  constexpr size_t kHuge = size_t(2) << 20;
  n = (n + kHuge - 1) / kHuge * kHuge;
  auto* buf = static_cast<uint8_t*>(std::aligned_alloc(kHuge, n));
  if (buf == nullptr) return nullptr;
  madvise(buf, n, MADV_HUGEPAGE);
  std::memset(buf, 1, n);
  return buf;
}

// One read of the bytes buf .. buf + bytes - 1: every thread reads its
// slice; GB/s over the wall time of the slowest.
inline double readOnce(ReadKind kind, const uint8_t* buf, size_t bytes, int threads, const std::vector<int>& cpus,
                       uint64_t& sink) {
  const size_t slice = (bytes / size_t(threads)) & ~size_t(255);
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
      sums[size_t(i)] = readSpanOf(kind, buf + size_t(i) * slice, slice);
    });
  while (ready.load() < threads) _mm_pause();
  t0 = std::chrono::steady_clock::now();
  go.store(true, std::memory_order_release);
  for (std::thread& t : pool) t.join();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  for (uint64_t s : sums) sink += s;
  return double(slice) * threads / secs / 1e9;
}

// One pass: the three reads in turn (each pass starts from another, so
// that none always comes first), the fastest one's GB/s.
inline double readPass(const uint8_t* buf, size_t bytes, int threads, const std::vector<int>& cpus, uint64_t& sink,
                       int pass) {
  std::vector<ReadKind> kinds = {ReadKind::plain, ReadKind::ahead};
  if (haveAvx512()) kinds.push_back(ReadKind::wide);
  double best = 0;
  for (size_t k = 0; k < kinds.size(); ++k)
    best = std::max(best, readOnce(kinds[(k + size_t(pass)) % kinds.size()], buf, bytes, threads, cpus, sink));
  return best;
}

}  // namespace varno::bench
