// Float tiles: see f32_tiles.h.
#include "llm/quant/f32_tiles.h"

#include "llm/quant/kernels.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <utility>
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

// R rows by T tokens over elements i0 .. i1 - 1 (multiples of eight): the
// R × T lane sums are taken from acc, carried in registers and put back.
// The tokens come packed (pk: per eight elements, the T tokens' vectors
// side by side) as one stream: read in place, rows and tokens a multiple
// of 4 KiB apart fell in the same sets of the first-level cache, seven
// streams for its eight ways, and the kernel waited on the second-level one.
template <int R, int T>
VARNO_F32T void tileKernel(const float* rows, int64_t rowStride, const float* pk, int64_t i0, int64_t i1, float* acc) {
  __m256 s[R][T];
#pragma GCC unroll 4
  for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
    for (int t = 0; t < T; ++t) s[r][t] = _mm256_load_ps(acc + 8 * (r * T + t));
  for (int64_t i = i0; i < i1; i += 8, pk += 8 * T) {
    __m256 a[R];
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) a[r] = _mm256_loadu_ps(rows + r * rowStride + i);
#pragma GCC unroll 4
    for (int t = 0; t < T; ++t) {
      const __m256 b = _mm256_load_ps(pk + 8 * t);
#pragma GCC unroll 4
      for (int r = 0; r < R; ++r) s[r][t] = _mm256_add_ps(s[r][t], _mm256_mul_ps(a[r], b));
    }
  }
#pragma GCC unroll 4
  for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
    for (int t = 0; t < T; ++t) _mm256_store_ps(acc + 8 * (r * T + t), s[r][t]);
}

constexpr int kTileRowsAvx2 = 3, kTileTokensAvx2 = 4;
// The rows worked through together (a decoded group is 24), and the
// elements per pass: the tokens' packed slice (8 KiB) stays in the
// first-level cache while every row of the block passes over it. In one
// process, alternated with the unsliced kernel reading the tokens in
// place: 10 to 13 % more products per second on one thread, same bits.
constexpr int64_t kRowBlockAvx2 = 24, kSliceAvx2 = 512;

using F32TileFn = void (*)(const float*, int64_t, const float*, int64_t, int64_t, float*);

template <int T, size_t... R>
constexpr std::array<F32TileFn, sizeof...(R)> f32TileFns(std::index_sequence<R...>) {
  return {&tileKernel<int(R) + 1, T>...};
}

// By tokens (1 .. kTileTokensAvx2), then rows (1 .. kTileRowsAvx2).
template <size_t... T>
constexpr std::array<std::array<F32TileFn, kTileRowsAvx2>, sizeof...(T)> f32TileTable(std::index_sequence<T...>) {
  return {f32TileFns<int(T) + 1>(std::make_index_sequence<kTileRowsAvx2>())...};
}

constexpr auto kF32Tiles = f32TileTable(std::make_index_sequence<kTileTokensAvx2>());

// Blocks of rows, then tiles of tokens, then slices of the elements: each
// (row, token) sum runs dotF32's lanes over its elements in order, its
// partial sums kept between slices, then folded as dotF32 folds them.
VARNO_F32T void tilesAvx2(const float* rows, int64_t rowStride, int64_t nRows, const float* x, int64_t xStride,
                          int64_t nTokens, int64_t n, float* y, int64_t yStride) {
  const int64_t n8 = n & ~int64_t(7);
  alignas(32) float acc[8 * kRowBlockAvx2 * kTileTokensAvx2];
  alignas(32) float pk[kSliceAvx2 * kTileTokensAvx2];
  for (int64_t r0 = 0; r0 < nRows; r0 += kRowBlockAvx2) {
    const int64_t nr = std::min(kRowBlockAvx2, nRows - r0);
    const float* rb = rows + r0 * rowStride;
    for (int64_t t0 = 0; t0 < nTokens; t0 += kTileTokensAvx2) {
      const int64_t nt = std::min<int64_t>(kTileTokensAvx2, nTokens - t0);
      const float* xt = x + t0 * xStride;
      const auto& fns = kF32Tiles[size_t(nt - 1)];
      for (int64_t k = 0; k < nr * nt; ++k) _mm256_store_ps(acc + 8 * k, _mm256_setzero_ps());
      for (int64_t i0 = 0; i0 < n8; i0 += kSliceAvx2) {
        const int64_t i1 = std::min(n8, i0 + kSliceAvx2);
        float* o = pk;
        for (int64_t i = i0; i < i1; i += 8)
          for (int64_t t = 0; t < nt; ++t, o += 8) _mm256_store_ps(o, _mm256_loadu_ps(xt + t * xStride + i));
        for (int64_t r = 0; r < nr; r += kTileRowsAvx2) {
          const int64_t m = std::min<int64_t>(kTileRowsAvx2, nr - r);
          fns[size_t(m - 1)](rb + r * rowStride, rowStride, pk, i0, i1, acc + 8 * r * nt);
        }
      }
      for (int64_t r = 0; r < nr; ++r)
        for (int64_t t = 0; t < nt; ++t)
          y[(t0 + t) * yStride + r0 + r] =
              foldSums(acc + 8 * (r * nt + t), rb + r * rowStride, xt + t * xStride, n8, n);
    }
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
