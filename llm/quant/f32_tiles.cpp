// Float tiles: see f32_tiles.h.
#include "llm/quant/f32_tiles.h"

#include "llm/quant/kernels.h"

#include <algorithm>
#include <atomic>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#define VARNO_F32_TILES_X86 1
#include <immintrin.h>

// GCC 12 takes the AVX-512 headers' deliberately undefined operands
// (_mm512_undefined_*) for uninitialised reads.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace varno::llm {

namespace {

#if VARNO_F32_TILES_X86

#define VARNO_F32T __attribute__((target("avx2")))

// One product's eight lane sums folded as dotF32 folds them, with the
// elements from i on (the n mod 8 tail) added to lane 0 first.
inline float foldSums(const float* s, const float* a, const float* b, int64_t i, int64_t n) {
  const float t23 = s[2] + s[3], t45 = s[4] + s[5], t67 = s[6] + s[7];
  float s0 = s[0];
  for (; i < n; ++i) s0 += a[i] * b[i];
  return t67 + (t45 + (t23 + (s[1] + s0)));
}

VARNO_F32T inline float foldLanes(__m256 acc, const float* a, const float* b, int64_t i, int64_t n) {
  alignas(32) float s[8];
  _mm256_store_ps(s, acc);
  return foldSums(s, a, b, i, n);
}

// R rows by T tokens, their R × T sums in registers for the whole row.
template <int R, int T>
VARNO_F32T void tileKernel(const float* rows, int64_t rowStride, const float* x, int64_t xStride, int64_t n, float* y,
                           int64_t yStride) {
  __m256 acc[R][T];
#pragma GCC unroll 4
  for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
    for (int t = 0; t < T; ++t) acc[r][t] = _mm256_setzero_ps();
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256 a[R];
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) a[r] = _mm256_loadu_ps(rows + r * rowStride + i);
#pragma GCC unroll 4
    for (int t = 0; t < T; ++t) {
      const __m256 b = _mm256_loadu_ps(x + t * xStride + i);
#pragma GCC unroll 4
      for (int r = 0; r < R; ++r) acc[r][t] = _mm256_add_ps(acc[r][t], _mm256_mul_ps(a[r], b));
    }
  }
  for (int r = 0; r < R; ++r)
    for (int t = 0; t < T; ++t) y[t * yStride + r] = foldLanes(acc[r][t], rows + r * rowStride, x + t * xStride, i, n);
}

// Every row of the block against tokens t .. t + T - 1.
template <int T>
VARNO_F32T void rowsAgainst(const float* rows, int64_t rowStride, int64_t nRows, const float* x, int64_t xStride,
                            int64_t n, float* y, int64_t yStride) {
  int64_t r = 0;
  for (; r + 3 <= nRows; r += 3) tileKernel<3, T>(rows + r * rowStride, rowStride, x, xStride, n, y + r, yStride);
  if (nRows - r == 2) tileKernel<2, T>(rows + r * rowStride, rowStride, x, xStride, n, y + r, yStride);
  if (nRows - r == 1) tileKernel<1, T>(rows + r * rowStride, rowStride, x, xStride, n, y + r, yStride);
}

// Tokens outermost: a group of four tokens stays in cache while every row
// of the block (the caller's few dozen decoded rows) passes over it.
VARNO_F32T void tilesAvx2(const float* rows, int64_t rowStride, int64_t nRows, const float* x, int64_t xStride,
                          int64_t nTokens, int64_t n, float* y, int64_t yStride) {
  int64_t t = 0;
  for (; t + 4 <= nTokens; t += 4)
    rowsAgainst<4>(rows, rowStride, nRows, x + t * xStride, xStride, n, y + t * yStride, yStride);
  const float* xt = x + t * xStride;
  float* yt = y + t * yStride;
  switch (nTokens - t) {
    case 3: rowsAgainst<3>(rows, rowStride, nRows, xt, xStride, n, yt, yStride); break;
    case 2: rowsAgainst<2>(rows, rowStride, nRows, xt, xStride, n, yt, yStride); break;
    case 1: rowsAgainst<1>(rows, rowStride, nRows, xt, xStride, n, yt, yStride); break;
    default: break;
  }
}

#undef VARNO_F32T

// ---- sixteen lanes: two rows per register --------------------------------
//
// With AVX-512 a register holds the eight lane sums of two rows against one
// token: the rows of a pair are interleaved eight elements at a time, and
// the token's eight elements are broadcast into both halves. Thirty-two
// registers hold three pairs by eight tokens.

#define VARNO_F32W __attribute__((target("avx512f,avx512dq,avx2")))

std::atomic<bool> wideAllowed{true};

bool wideAvailable() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
  }();
  return has && wideAllowed.load(std::memory_order_relaxed);
}

// Below this many tokens the interleaving costs more than the wider
// registers give back.
constexpr int64_t kWideMinTokens = 8;

struct WideBlock {
  const float* pairs;  // interleaved, 2 × n8 floats a pair
  const float* rows;   // the caller's rows, for the tails
  int64_t rowStride, nRows, n8, n;
  const float* x;
  int64_t xStride;
  float* y;
  int64_t yStride;
};

// Pairs p0 .. p0 + P - 1 against tokens t0 .. t0 + T - 1.
template <int P, int T>
VARNO_F32W void wideKernel(const WideBlock& b, int64_t p0, int64_t t0) {
  __m512 acc[P][T];
#pragma GCC unroll 8
  for (int p = 0; p < P; ++p)
#pragma GCC unroll 8
    for (int t = 0; t < T; ++t) acc[p][t] = _mm512_setzero_ps();
  const float* pairs = b.pairs + p0 * 2 * b.n8;
  const float* x = b.x + t0 * b.xStride;
  for (int64_t i = 0; i < b.n8; i += 8) {
    __m512 a[P];
#pragma GCC unroll 8
    for (int p = 0; p < P; ++p) a[p] = _mm512_loadu_ps(pairs + p * 2 * b.n8 + 2 * i);
#pragma GCC unroll 8
    for (int t = 0; t < T; ++t) {
      const __m512 v = _mm512_broadcast_f32x8(_mm256_loadu_ps(x + t * b.xStride + i));
#pragma GCC unroll 8
      for (int p = 0; p < P; ++p) acc[p][t] = _mm512_add_ps(acc[p][t], _mm512_mul_ps(a[p], v));
    }
  }
  for (int p = 0; p < P; ++p) {
    for (int t = 0; t < T; ++t) {
      alignas(64) float s[16];
      _mm512_store_ps(s, acc[p][t]);
      const float* xt = x + t * b.xStride;
      float* yt = b.y + (t0 + t) * b.yStride;
      const int64_t r = 2 * (p0 + p);
      yt[r] = foldSums(s, b.rows + r * b.rowStride, xt, b.n8, b.n);
      if (r + 1 < b.nRows) yt[r + 1] = foldSums(s + 8, b.rows + (r + 1) * b.rowStride, xt, b.n8, b.n);
    }
  }
}

template <int T>
VARNO_F32W void widePairsAgainst(const WideBlock& b, int64_t nPairs, int64_t t0) {
  int64_t p = 0;
  for (; p + 3 <= nPairs; p += 3) wideKernel<3, T>(b, p, t0);
  if (nPairs - p == 2) wideKernel<2, T>(b, p, t0);
  if (nPairs - p == 1) wideKernel<1, T>(b, p, t0);
}

using WideFn = void (*)(const WideBlock&, int64_t, int64_t);
constexpr WideFn kWideByTokens[9] = {nullptr,
                                     widePairsAgainst<1>,
                                     widePairsAgainst<2>,
                                     widePairsAgainst<3>,
                                     widePairsAgainst<4>,
                                     widePairsAgainst<5>,
                                     widePairsAgainst<6>,
                                     widePairsAgainst<7>,
                                     widePairsAgainst<8>};

// The rows interleaved by pairs into a buffer of the thread's own (an odd
// last row paired with zeros, whose sums are dropped), then tokens
// outermost as in the eight-lane road.
VARNO_F32W void tilesWide(const float* rows, int64_t rowStride, int64_t nRows, const float* x, int64_t xStride,
                          int64_t nTokens, int64_t n, float* y, int64_t yStride) {
  thread_local std::vector<float> buffer;
  const int64_t n8 = n & ~int64_t(7), nPairs = (nRows + 1) / 2;
  if (int64_t(buffer.size()) < nPairs * 2 * n8) buffer.resize(size_t(nPairs * 2 * n8));
  float* out = buffer.data();
  for (int64_t p = 0; p < nPairs; ++p) {
    const float* r0 = rows + 2 * p * rowStride;
    const float* r1 = 2 * p + 1 < nRows ? r0 + rowStride : nullptr;
    for (int64_t i = 0; i < n8; i += 8, out += 16) {
      _mm256_storeu_ps(out, _mm256_loadu_ps(r0 + i));
      _mm256_storeu_ps(out + 8, r1 ? _mm256_loadu_ps(r1 + i) : _mm256_setzero_ps());
    }
  }
  const WideBlock b{buffer.data(), rows, rowStride, nRows, n8, n, x, xStride, y, yStride};
  for (int64_t t = 0; t < nTokens; t += 8) kWideByTokens[std::min<int64_t>(8, nTokens - t)](b, nPairs, t);
}

#undef VARNO_F32W

#endif  // VARNO_F32_TILES_X86

}  // namespace

void dotF32Tiles(const float* rows, int64_t rowStride, int64_t nRows, const float* x, int64_t xStride, int64_t nTokens,
                 int64_t n, float* y, int64_t yStride) {
  if (nRows <= 0 || nTokens <= 0) return;
#if VARNO_F32_TILES_X86
  if (n > 0 && kernelLevel() >= KernelLevel::klAvx2) {
    if (nTokens >= kWideMinTokens && wideAvailable()) {
      tilesWide(rows, rowStride, nRows, x, xStride, nTokens, n, y, yStride);
      return;
    }
    tilesAvx2(rows, rowStride, nRows, x, xStride, nTokens, n, y, yStride);
    return;
  }
#endif
  for (int64_t t = 0; t < nTokens; ++t)
    for (int64_t r = 0; r < nRows; ++r) y[t * yStride + r] = dotF32(rows + r * rowStride, x + t * xStride, n);
}

bool wideF32Kernels() {
#if VARNO_F32_TILES_X86
  return kernelLevel() >= KernelLevel::klAvx2 && wideAvailable();
#else
  return false;
#endif
}

namespace detail {

bool allowWideF32Tiles(bool allowed) {
#if VARNO_F32_TILES_X86
  wideAllowed.store(allowed);
  return wideAvailable();
#else
  (void)allowed;
  return false;
#endif
}

}  // namespace detail

}  // namespace varno::llm

#if VARNO_F32_TILES_X86
#pragma GCC diagnostic pop
#endif
