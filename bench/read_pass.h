// The read loop of llm_read_bench, which llm_forward_bench's share also
// runs: THREADS threads, each over its own contiguous slice of a buffer
// with 256-bit loads into four independent sums (the loads, not the adds,
// are the limit), thread i pinned to the i-th processor of the process's
// affinity. A pass reads the buffer twice, once with plain loads and once
// with a prefetch ahead of them, and the faster read is its figure: which
// one reads more depends on the host's load, and the roof is what the
// better of the two reads.
#pragma once

#include <immintrin.h>
#include <pthread.h>
#include <sched.h>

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

// A buffer of n bytes for readPass, aligned for its loads and written
// once, so that every page is really there before timing; null when the
// machine refuses it. Freed with std::free.
inline uint8_t* newReadBuffer(size_t n) {
  auto* buf = static_cast<uint8_t*>(std::aligned_alloc(4096, n));
  if (buf != nullptr) std::memset(buf, 1, n);
  return buf;
}

// One read of the bytes buf .. buf + bytes - 1: every thread reads its
// slice; GB/s over the wall time of the slowest.
template <bool Ahead>
double readOnce(const uint8_t* buf, size_t bytes, int threads, const std::vector<int>& cpus, uint64_t& sink) {
  const size_t slice = (bytes / size_t(threads)) & ~size_t(127);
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
      sums[size_t(i)] = readSpan<Ahead>(buf + size_t(i) * slice, slice);
    });
  while (ready.load() < threads) _mm_pause();
  t0 = std::chrono::steady_clock::now();
  go.store(true, std::memory_order_release);
  for (std::thread& t : pool) t.join();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  for (uint64_t s : sums) sink += s;
  return double(slice) * threads / secs / 1e9;
}

// One pass: the plain read and the prefetched one, in turn (the plain one
// first on even passes), the faster one's GB/s.
inline double readPass(const uint8_t* buf, size_t bytes, int threads, const std::vector<int>& cpus, uint64_t& sink,
                       int pass) {
  if (pass % 2 == 0) {
    const double plain = readOnce<false>(buf, bytes, threads, cpus, sink);
    return std::max(plain, readOnce<true>(buf, bytes, threads, cpus, sink));
  }
  const double ahead = readOnce<true>(buf, bytes, threads, cpus, sink);
  return std::max(ahead, readOnce<false>(buf, bytes, threads, cpus, sink));
}

}  // namespace varno::bench
