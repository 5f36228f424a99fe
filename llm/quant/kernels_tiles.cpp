// The tile kernels of the batched int8 product: see kernels_tiles.h.
//
// Shape of the AVX-512 tile (Q4_0 and Q8_0), per weight block:
// - the block of sixteen rows is transposed once into eight vectors W0..W7
//   whose lane r holds row r's weights 4k .. 4k + 3 as unsigned bytes
//   (Q4_0's nibbles 0..15, Q8_0's w + 128), plus the rows' scales d;
// - for each token of the tile, vpdpbusd multiplies W_k with the token's
//   activations 4k .. 4k + 3 broadcast to every lane: eight instructions
//   give the sixteen rows' exact block sums, with no horizontal reduction;
//   the offset of the unsigned encoding (8 × Σ a, or 128 × Σ a) starts the
//   sum, taken from the token's packed activations;
// - lane r of the token's float accumulator then adds (d × da) × isum, the
//   scalar kernel's float32 operations in its order, block after block.
// The transposed rows go to a per-thread scratch once per group and serve
// every tile of tokens; the activations are packed once per product
// (packTileAct) so that a tile's tokens sit side by side per block.
//
// No fused multiply-add: the library is built with -ffp-contract=off.
#include "llm/quant/kernels_tiles.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#define VARNO_TILES_X86 1
#include <immintrin.h>
#endif

namespace varno::llm {

namespace {

using TileLine = TileAct::Line;
constexpr int64_t kLine = int64_t(sizeof(TileLine));

// The layout of one family of tile kernels:
// - tokens: tokens per tile (sixteen accumulators for the 32-element
//   types; eight for the K types, whose run sums need as many again);
// - actLines: lines per (token tile, activation block): the tokens' int8
//   values side by side (blockLen bytes each), then their scales (one
//   line), then their offsets (Q4_0, Q8_0: one int32 each; Q4_K: the
//   activations' four pairs of run sums as int16; Q6_K: -32 × each of
//   the sixteen group sums as int32);
// - weightLines: lines per (row group, weight block): W0.. (lane r holds
//   row r's weights 4k .. 4k + 3 as unsigned bytes), then per-row scales.
struct TileKind {
  int64_t tokens, actLines, weightLines, blockLen;
  int64_t scalesAt, offsetsAt;  // byte offsets in a tile's block
};

constexpr TileKind kTileQ32{16, 10, 9, 32, 512, 576};
constexpr TileKind kTileQ4K{8, 35, 78, 256, 2048, 2112};
constexpr TileKind kTileQ6K{8, 41, 81, 256, 2048, 2112};

const TileKind* tileKindOf(GgmlType t) {
  switch (t) {
    case GgmlType::gtQ4_0:
    case GgmlType::gtQ8_0: return &kTileQ32;
    case GgmlType::gtQ4_K: return &kTileQ4K;
    case GgmlType::gtQ6_K: return &kTileQ6K;
    default: return nullptr;
  }
}

// The token tiles worked through together over one row group, sized so
// that their packed activations stay in the second-level cache while the
// group's rows are multiplied with them.
constexpr int64_t kTileActBudget = 384 * 1024;

// The per-token loop: every level, every type. Sixty-four rows at a time
// for every token while their weights stay in the cache.
void tilePerToken(GgmlType t, const uint8_t* rows, int64_t rowBytes, int64_t nRows, const QuantAct& q, int64_t nTokens,
                  int64_t n, float* y, int64_t yStride) {
  for (int64_t r = 0; r < nRows; r += 64) {
    const int64_t nr = std::min<int64_t>(64, nRows - r);
    for (int64_t tok = 0; tok < nTokens; ++tok)
      dotRowsAct(t, rows + rowBytes * r, rowBytes, nr, q, tok * n, n, y + tok * yStride + r, tok > 0);
  }
}

inline void tilePut32(uint8_t* at, int32_t v) { std::memcpy(at, &v, 4); }

inline int32_t tileWord(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline float tileFloat(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}

// One (token tile, block) of packed activations at o.
void tilePackBlock(GgmlType type, const TileKind& k, const QuantAct& q, int64_t n, int64_t firstTok, int64_t tokens,
                   int64_t b, uint8_t* o) {
  const int64_t nb = n / k.blockLen;
  for (int64_t t = 0; t < tokens; ++t) {
    const int64_t tok = firstTok + t, ib = tok * nb + b;
    const int8_t* src = q.qs.data() + tok * n + k.blockLen * b;
    std::memcpy(o + k.blockLen * t, src, size_t(k.blockLen));
    std::memcpy(o + k.scalesAt + 4 * t, &q.scales[size_t(ib)], 4);
    if (k.blockLen == 32) {
      // The offset of the unsigned weight encodings: Q4_0's nibbles are
      // w + 8, Q8_0's bytes w + 128.
      int32_t sum = 0;
      for (int e = 0; e < 32; ++e) sum += src[e];
      tilePut32(o + k.offsetsAt + 4 * t, -(type == GgmlType::gtQ8_0 ? 128 : 8) * sum);
      continue;
    }
    const int32_t* S = q.sums.data() + ib * 16;
    if (type == GgmlType::gtQ4_K) {
      // Run j's activation sum S[2j] + S[2j + 1] (at most 32 × 127), in
      // pairs of runs (2i, 2i + 1) as int16 for vpdpwssd.
      for (int i = 0; i < 4; ++i) {
        const auto lo = uint16_t(int16_t(S[4 * i] + S[4 * i + 1]));
        const auto hi = uint16_t(int16_t(S[4 * i + 2] + S[4 * i + 3]));
        tilePut32(o + k.offsetsAt + 16 * t + 4 * i, int32_t(uint32_t(lo) | (uint32_t(hi) << 16)));
      }
    } else {
      // Q6_K's quants are stored as q + 32: each group sum starts at
      // -32 × the group's activation sum.
      for (int g = 0; g < 16; ++g) tilePut32(o + k.offsetsAt + 64 * t + 4 * g, -32 * S[g]);
    }
  }
}

#if VARNO_TILES_X86

#define VARNO_KT __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vnni,avx2,f16c")))

// GCC 12 takes the AVX-512 headers' deliberately undefined operands
// (_mm512_undefined_*) for uninitialised reads.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"

// The 16 bytes at p[4m + i] + off in 128-bit lane m.
VARNO_KT inline __m512i tileLoadQuad(const uint8_t* const p[16], int i, int64_t off) {
  auto at = [&](int r) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[r] + off)); };
  __m512i z = _mm512_castsi128_si512(at(i));
  z = _mm512_inserti32x4(z, at(4 + i), 1);
  z = _mm512_inserti32x4(z, at(8 + i), 2);
  return _mm512_inserti32x4(z, at(12 + i), 3);
}

// u[j] lane r = 32-bit word j of the 16 bytes at p[r] + off. The quads put
// row 4m + i in lane m of vector i, so the in-lane 4 × 4 transpose below
// leaves row r in 32-bit lane r.
VARNO_KT inline void tileTranspose16(const uint8_t* const p[16], int64_t off, __m512i u[4]) {
  const __m512i z0 = tileLoadQuad(p, 0, off), z1 = tileLoadQuad(p, 1, off);
  const __m512i z2 = tileLoadQuad(p, 2, off), z3 = tileLoadQuad(p, 3, off);
  const __m512i t0 = _mm512_unpacklo_epi32(z0, z1), t1 = _mm512_unpackhi_epi32(z0, z1);
  const __m512i t2 = _mm512_unpacklo_epi32(z2, z3), t3 = _mm512_unpackhi_epi32(z2, z3);
  u[0] = _mm512_unpacklo_epi64(t0, t2);
  u[1] = _mm512_unpackhi_epi64(t0, t2);
  u[2] = _mm512_unpacklo_epi64(t1, t3);
  u[3] = _mm512_unpackhi_epi64(t1, t3);
}

VARNO_KT inline void tileStore(TileLine* o, __m512i v) { _mm512_store_si512(o->b, v); }

// Sixteen rows read side by side are sixteen streams, more than the
// hardware prefetcher follows: while a group is packed, the next group's
// bytes (groups are contiguous in a matrix) are asked for into the
// second-level cache in one forward sweep, a slice per block, so that they
// are there when the tiles of this group are done. A prefetch never
// faults, past the matrix included. Written in assembly: GCC drops a loop
// whose body is only __builtin_prefetch.
struct TilePrefetch {
  const uint8_t* at;
  int64_t slice;

  TilePrefetch(const uint8_t* next, int64_t rowBytes, int64_t nb)
      : at(next), slice(((kTileRows * rowBytes + nb - 1) / nb + 63) & ~int64_t(63)) {}
  void step() {
    for (int64_t o = 0; o < slice; o += 64) asm volatile("prefetcht1 %0" : : "m"(*(at + o)));
    at += slice;
  }
};

// The sixteen rows of a group: m real ones (1..16), the missing ones
// repeating the last (computed, never stored), as pointers and as 32-bit
// offsets for gathers.
struct TileRows {
  const uint8_t* p[16];
  __m512i offs;
};

VARNO_KT inline TileRows tileRows(const uint8_t* rows, int64_t rowBytes, int64_t m) {
  TileRows g;
  alignas(64) int32_t offs[16];
  for (int r = 0; r < 16; ++r) {
    const int64_t at = std::min<int64_t>(r, m - 1) * rowBytes;
    g.p[r] = rows + at;
    offs[r] = int32_t(at);
  }
  g.offs = _mm512_load_si512(offs);
  return g;
}

// The binary16 in the low (high) half of the 32-bit word at byte off of
// each row's block, converted exactly.
VARNO_KT inline __m512 tileHalves(const TileRows& g, int64_t off, bool high) {
  __m512i w = _mm512_i32gather_epi32(g.offs, g.p[0] + off, 1);
  if (high) w = _mm512_srli_epi32(w, 16);
  return _mm512_cvtph_ps(_mm512_cvtepi32_epi16(w));
}

VARNO_KT inline const uint8_t* const* tileShift(const TileRows& g, int64_t by, const uint8_t* out[16]) {
  for (int r = 0; r < 16; ++r) out[r] = g.p[r] + by;
  return out;
}

// Q4_0 and Q8_0: nine lines per block.
template <bool kQ8>
VARNO_KT void tilePackRowsQ32(const TileRows& g, int64_t nb, TileLine* out, TilePrefetch& pf) {
  constexpr int64_t kBytes = kQ8 ? 34 : 18;
  const uint8_t* qs[16];
  tileShift(g, 2, qs);
  const __m512i m4 = _mm512_set1_epi8(0x0F), flip = _mm512_set1_epi8(int8_t(0x80));
  for (int64_t b = 0; b < nb; ++b) {
    pf.step();
    TileLine* o = out + kTileQ32.weightLines * b;
    __m512i u[4];
    tileTranspose16(qs, kBytes * b, u);
    if constexpr (kQ8) {
      for (int j = 0; j < 4; ++j) tileStore(o + j, _mm512_xor_si512(u[j], flip));
      tileTranspose16(qs, kBytes * b + 16, u);
      for (int j = 0; j < 4; ++j) tileStore(o + 4 + j, _mm512_xor_si512(u[j], flip));
    } else {
      // Weights 4j .. 4j + 3 are the low nibbles of bytes 4j .. 4j + 3,
      // weights 16 + 4j .. 19 + 4j their high nibbles.
      for (int j = 0; j < 4; ++j) {
        tileStore(o + j, _mm512_and_si512(u[j], m4));
        tileStore(o + 4 + j, _mm512_and_si512(_mm512_srli_epi16(u[j], 4), m4));
      }
    }
    _mm512_store_ps(o[8].b, tileHalves(g, kBytes * b, false));
  }
}

// Q4_K: W0..W63, then sc_j as int32 (lines 64..71), the mins in pairs of
// runs as int16 (72..75), d (76) and dmin (77).
VARNO_KT void tilePackRowsQ4K(const TileRows& g, int64_t nb, TileLine* out, TilePrefetch& pf) {
  const uint8_t* qs[16];
  tileShift(g, 16, qs);
  const __m512i m4 = _mm512_set1_epi8(0x0F);
  for (int64_t b = 0; b < nb; ++b) {
    pf.step();
    TileLine* o = out + kTileQ4K.weightLines * b;
    // Bytes 32c + 16h + 4i of the quants: run 2c (low nibbles) and run
    // 2c + 1 (high), weights 16h + 4i of the run.
    for (int c = 0; c < 4; ++c)
      for (int h = 0; h < 2; ++h) {
        __m512i u[4];
        tileTranspose16(qs, 144 * b + 32 * c + 16 * h, u);
        for (int i = 0; i < 4; ++i) {
          tileStore(o + 8 * (2 * c) + 4 * h + i, _mm512_and_si512(u[i], m4));
          tileStore(o + 8 * (2 * c + 1) + 4 * h + i, _mm512_and_si512(_mm512_srli_epi16(u[i], 4), m4));
        }
      }
    alignas(64) int32_t sc[8][16];
    alignas(64) int32_t mins[4][16];
    for (int r = 0; r < 16; ++r) {
      uint8_t s[8], m[8];
      for (int j = 0; j < 8; ++j) getScaleMinK4(j, g.p[r] + 144 * b + 4, s[j], m[j]);
      for (int j = 0; j < 8; ++j) sc[j][r] = s[j];
      for (int i = 0; i < 4; ++i) mins[i][r] = int32_t(uint32_t(m[2 * i]) | (uint32_t(m[2 * i + 1]) << 16));
    }
    for (int j = 0; j < 8; ++j) tileStore(o + 64 + j, _mm512_load_si512(sc[j]));
    for (int i = 0; i < 4; ++i) tileStore(o + 72 + i, _mm512_load_si512(mins[i]));
    _mm512_store_ps(o[76].b, tileHalves(g, 144 * b, false));
    _mm512_store_ps(o[77].b, tileHalves(g, 144 * b, true));
  }
}

// Q6_K: W0..W63 (the unsigned six-bit quants q + 32), the sixteen group
// scales as int32 (lines 64..79) and d (80).
VARNO_KT void tilePackRowsQ6K(const TileRows& g, int64_t nb, TileLine* out, TilePrefetch& pf) {
  const __m512i m4 = _mm512_set1_epi8(0x0F), m30 = _mm512_set1_epi8(0x30);
  for (int64_t b = 0; b < nb; ++b) {
    pf.step();
    TileLine* o = out + kTileQ6K.weightLines * b;
    const int64_t blk = 210 * b;
    for (int h = 0; h < 2; ++h)
      for (int y = 0; y < 2; ++y) {
        // l = 16y + 4i: ql[l] (lo), ql[l + 32] (hi) and qh[l] of half h.
        __m512i lo[4], hi[4], qh[4];
        tileTranspose16(g.p, blk + 64 * h + 16 * y, lo);
        tileTranspose16(g.p, blk + 64 * h + 32 + 16 * y, hi);
        tileTranspose16(g.p, blk + 128 + 32 * h + 16 * y, qh);
        for (int i = 0; i < 4; ++i) {
          // Elements 128h + 32c + l, for c = 0..3, go to line 32h + 8c + 4y + i.
          TileLine* at = o + 32 * h + 4 * y + i;
          const __m512i bits0 = _mm512_and_si512(_mm512_slli_epi16(qh[i], 4), m30);
          const __m512i bits1 = _mm512_and_si512(_mm512_slli_epi16(qh[i], 2), m30);
          const __m512i bits2 = _mm512_and_si512(qh[i], m30);
          const __m512i bits3 = _mm512_and_si512(_mm512_srli_epi16(qh[i], 2), m30);
          tileStore(at, _mm512_or_si512(_mm512_and_si512(lo[i], m4), bits0));
          tileStore(at + 8, _mm512_or_si512(_mm512_and_si512(hi[i], m4), bits1));
          tileStore(at + 16, _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi16(lo[i], 4), m4), bits2));
          tileStore(at + 24, _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi16(hi[i], 4), m4), bits3));
        }
      }
    // The int8 scales: byte k of word j is group 4j + k, sign-extended.
    __m512i sc[4];
    tileTranspose16(g.p, blk + 192, sc);
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k)
        tileStore(o + 64 + 4 * j + k, _mm512_srai_epi32(_mm512_slli_epi32(sc[j], 24 - 8 * k), 24));
    _mm512_store_ps(o[80].b, tileHalves(g, blk + 206, true));
  }
}

// T tokens (1..16) of a tile with one group of sixteen rows, over nb
// blocks: w the group's packed rows, a the tile's packed activations;
// token t's sixteen values go to y + t × yStride, lanes outside rowMask
// untouched.
template <int T>
VARNO_KT void tileQ32(const TileLine* w, const TileLine* a, int64_t nb, float* y, int64_t yStride, __mmask16 rowMask) {
  __m512 acc[T];
#pragma GCC unroll 16
  for (int t = 0; t < T; ++t) acc[t] = _mm512_setzero_ps();
  for (int64_t b = 0; b < nb; ++b, w += kTileQ32.weightLines, a += kTileQ32.actLines) {
    __m512i wv[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) wv[k] = _mm512_load_si512(w[k].b);
    const __m512 d = _mm512_load_ps(w[8].b);
    const uint8_t* act = a[0].b;
    const uint8_t* da = act + kTileQ32.scalesAt;
    const uint8_t* off = act + kTileQ32.offsetsAt;
#pragma GCC unroll 16
    for (int t = 0; t < T; ++t) {
      __m512i s = _mm512_set1_epi32(tileWord(off + 4 * t));
#pragma GCC unroll 8
      for (int k = 0; k < 8; ++k) s = _mm512_dpbusd_epi32(s, wv[k], _mm512_set1_epi32(tileWord(act + 32 * t + 4 * k)));
      const __m512 scale = _mm512_mul_ps(d, _mm512_set1_ps(tileFloat(da + 4 * t)));
      acc[t] = _mm512_add_ps(acc[t], _mm512_mul_ps(scale, _mm512_cvtepi32_ps(s)));
    }
  }
#pragma GCC unroll 16
  for (int t = 0; t < T; ++t) _mm512_mask_storeu_ps(y + t * yStride, rowMask, acc[t]);
}

// Q4_K, T tokens (1..8): per run j, eight vpdpbusd give the run's sum,
// times sc_j; the mins by vpdpwssd on pairs of runs; then
// acc + (d × isum − dmin × summs) × da.
template <int T>
VARNO_KT void tileQ4K(const TileLine* w, const TileLine* a, int64_t nb, float* y, int64_t yStride, __mmask16 rowMask) {
  __m512 acc[T];
#pragma GCC unroll 8
  for (int t = 0; t < T; ++t) acc[t] = _mm512_setzero_ps();
  for (int64_t b = 0; b < nb; ++b, w += kTileQ4K.weightLines, a += kTileQ4K.actLines) {
    const uint8_t* act = a[0].b;
    __m512i isum[T];
#pragma GCC unroll 8
    for (int t = 0; t < T; ++t) isum[t] = _mm512_setzero_si512();
    for (int j = 0; j < 8; ++j) {
      __m512i wv[8];
#pragma GCC unroll 8
      for (int i = 0; i < 8; ++i) wv[i] = _mm512_load_si512(w[8 * j + i].b);
      const __m512i sc = _mm512_load_si512(w[64 + j].b);
#pragma GCC unroll 8
      for (int t = 0; t < T; ++t) {
        __m512i s = _mm512_setzero_si512();
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i)
          s = _mm512_dpbusd_epi32(s, wv[i], _mm512_set1_epi32(tileWord(act + 256 * t + 32 * j + 4 * i)));
        isum[t] = _mm512_add_epi32(isum[t], _mm512_mullo_epi32(s, sc));
      }
    }
    __m512i mins[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) mins[i] = _mm512_load_si512(w[72 + i].b);
    const __m512 d = _mm512_load_ps(w[76].b), dmin = _mm512_load_ps(w[77].b);
#pragma GCC unroll 8
    for (int t = 0; t < T; ++t) {
      __m512i summs = _mm512_setzero_si512();
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i)
        summs =
            _mm512_dpwssd_epi32(summs, mins[i], _mm512_set1_epi32(tileWord(act + kTileQ4K.offsetsAt + 16 * t + 4 * i)));
      const __m512 part =
          _mm512_sub_ps(_mm512_mul_ps(d, _mm512_cvtepi32_ps(isum[t])), _mm512_mul_ps(dmin, _mm512_cvtepi32_ps(summs)));
      acc[t] = _mm512_add_ps(acc[t], _mm512_mul_ps(part, _mm512_set1_ps(tileFloat(act + kTileQ4K.scalesAt + 4 * t))));
    }
  }
#pragma GCC unroll 8
  for (int t = 0; t < T; ++t) _mm512_mask_storeu_ps(y + t * yStride, rowMask, acc[t]);
}

// Q6_K, T tokens (1..8): per group g, four vpdpbusd from -32 × S_g give
// the group's exact sum, times sc_g; then acc + (d × da) × isum.
template <int T>
VARNO_KT void tileQ6K(const TileLine* w, const TileLine* a, int64_t nb, float* y, int64_t yStride, __mmask16 rowMask) {
  __m512 acc[T];
#pragma GCC unroll 8
  for (int t = 0; t < T; ++t) acc[t] = _mm512_setzero_ps();
  for (int64_t b = 0; b < nb; ++b, w += kTileQ6K.weightLines, a += kTileQ6K.actLines) {
    const uint8_t* act = a[0].b;
    const uint8_t* neg = act + kTileQ6K.offsetsAt;
    __m512i isum[T];
#pragma GCC unroll 8
    for (int t = 0; t < T; ++t) isum[t] = _mm512_setzero_si512();
    for (int j = 0; j < 8; ++j) {
      // Groups 2j and 2j + 1: lines 8j .. 8j + 7.
      __m512i wv[8];
#pragma GCC unroll 8
      for (int i = 0; i < 8; ++i) wv[i] = _mm512_load_si512(w[8 * j + i].b);
      const __m512i sc0 = _mm512_load_si512(w[64 + 2 * j].b), sc1 = _mm512_load_si512(w[65 + 2 * j].b);
#pragma GCC unroll 8
      for (int t = 0; t < T; ++t) {
        __m512i s0 = _mm512_set1_epi32(tileWord(neg + 64 * t + 8 * j));
        __m512i s1 = _mm512_set1_epi32(tileWord(neg + 64 * t + 8 * j + 4));
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
          s0 = _mm512_dpbusd_epi32(s0, wv[i], _mm512_set1_epi32(tileWord(act + 256 * t + 32 * j + 4 * i)));
          s1 = _mm512_dpbusd_epi32(s1, wv[4 + i], _mm512_set1_epi32(tileWord(act + 256 * t + 32 * j + 16 + 4 * i)));
        }
        isum[t] = _mm512_add_epi32(isum[t], _mm512_add_epi32(_mm512_mullo_epi32(s0, sc0), _mm512_mullo_epi32(s1, sc1)));
      }
    }
    const __m512 d = _mm512_load_ps(w[80].b);
#pragma GCC unroll 8
    for (int t = 0; t < T; ++t) {
      const __m512 scale = _mm512_mul_ps(d, _mm512_set1_ps(tileFloat(act + kTileQ6K.scalesAt + 4 * t)));
      acc[t] = _mm512_add_ps(acc[t], _mm512_mul_ps(scale, _mm512_cvtepi32_ps(isum[t])));
    }
  }
#pragma GCC unroll 8
  for (int t = 0; t < T; ++t) _mm512_mask_storeu_ps(y + t * yStride, rowMask, acc[t]);
}

using TileFn = void (*)(const TileLine*, const TileLine*, int64_t, float*, int64_t, __mmask16);

template <size_t... I>
constexpr std::array<TileFn, sizeof...(I)> tileTableQ32(std::index_sequence<I...>) {
  return {&tileQ32<int(I) + 1>...};
}
template <size_t... I>
constexpr std::array<TileFn, sizeof...(I)> tileTableQ4K(std::index_sequence<I...>) {
  return {&tileQ4K<int(I) + 1>...};
}
template <size_t... I>
constexpr std::array<TileFn, sizeof...(I)> tileTableQ6K(std::index_sequence<I...>) {
  return {&tileQ6K<int(I) + 1>...};
}

constexpr auto kTileFnsQ32 = tileTableQ32(std::make_index_sequence<16>());
constexpr auto kTileFnsQ4K = tileTableQ4K(std::make_index_sequence<8>());
constexpr auto kTileFnsQ6K = tileTableQ6K(std::make_index_sequence<8>());

VARNO_KT void tilesRun(GgmlType type, const uint8_t* rows, int64_t rowBytes, int64_t nRows, const TileAct& p, float* y,
                       int64_t yStride) {
  const TileKind& k = *tileKindOf(type);
  const int64_t nb = p.n / k.blockLen, nTiles = (p.nTokens + k.tokens - 1) / k.tokens;
  // Per calling thread, grown once: no allocation per product.
  thread_local std::vector<TileLine> scratch;
  if (scratch.size() < size_t(nb * k.weightLines)) scratch.resize(size_t(nb * k.weightLines));
  const TileFn* fns = type == GgmlType::gtQ4_K   ? kTileFnsQ4K.data()
                      : type == GgmlType::gtQ6_K ? kTileFnsQ6K.data()
                                                 : kTileFnsQ32.data();
  const int64_t run = std::max<int64_t>(1, kTileActBudget / (nb * k.actLines * kLine));
  for (int64_t j0 = 0; j0 < nTiles; j0 += run) {
    const int64_t j1 = std::min(nTiles, j0 + run);
    for (int64_t r0 = 0; r0 < nRows; r0 += kTileRows) {
      const int64_t m = std::min(kTileRows, nRows - r0);
      const TileRows g = tileRows(rows + r0 * rowBytes, rowBytes, m);
      TilePrefetch pf(rows + (r0 + kTileRows) * rowBytes, rowBytes, nb);
      switch (type) {
        case GgmlType::gtQ4_0: tilePackRowsQ32<false>(g, nb, scratch.data(), pf); break;
        case GgmlType::gtQ8_0: tilePackRowsQ32<true>(g, nb, scratch.data(), pf); break;
        case GgmlType::gtQ4_K: tilePackRowsQ4K(g, nb, scratch.data(), pf); break;
        default: tilePackRowsQ6K(g, nb, scratch.data(), pf); break;
      }
      const auto mask = __mmask16((1u << m) - 1u);
      for (int64_t j = j0; j < j1; ++j) {
        const int64_t tokens = std::min(k.tokens, p.nTokens - j * k.tokens);
        fns[tokens - 1](scratch.data(), p.lines.data() + j * nb * k.actLines, nb, y + j * k.tokens * yStride + r0,
                        yStride, mask);
      }
    }
  }
}

#pragma GCC diagnostic pop
#undef VARNO_KT

#endif  // VARNO_TILES_X86

}  // namespace

bool tileKernelFor(GgmlType t) {
#if VARNO_TILES_X86
  const bool level = kernelLevel() == KernelLevel::klAvx512;
#else
  const bool level = false;
#endif
  return level && tileKindOf(t) != nullptr;
}

int64_t prepareTileAct(GgmlType t, const QuantAct& q, int64_t nTokens, int64_t n, TileAct& p) {
  p.type = t;
  p.nTokens = std::max<int64_t>(nTokens, 0);
  p.n = n;
  const TileKind* k = tileKindOf(t);
  const int64_t bl = k ? k->blockLen : 0;
  p.packed = tileKernelFor(t) && p.nTokens > 0 && n >= bl && n % bl == 0 && q.blockLen == bl &&
             q.qs.size() >= size_t(p.nTokens * n) && q.scales.size() >= size_t(p.nTokens * (n / bl)) &&
             (bl == 32 || q.sums.size() >= size_t(p.nTokens * (n / 16)));
  if (!p.packed) return 0;
  const int64_t tiles = (p.nTokens + k->tokens - 1) / k->tokens;
  p.lines.resize(size_t(tiles * (n / bl) * k->actLines));
  return tiles;
}

void packTileAct(const QuantAct& q, TileAct& p, int64_t lo, int64_t hi) {
  if (!p.packed) return;
  const TileKind& k = *tileKindOf(p.type);
  const int64_t nb = p.n / k.blockLen;
  auto* base = reinterpret_cast<uint8_t*>(p.lines.data());
  for (int64_t j = lo; j < hi; ++j) {
    const int64_t tokens = std::min(k.tokens, p.nTokens - j * k.tokens);
    for (int64_t b = 0; b < nb; ++b)
      tilePackBlock(p.type, k, q, p.n, j * k.tokens, tokens, b, base + (j * nb + b) * k.actLines * kLine);
  }
}

void dotTilesAct(GgmlType t, const uint8_t* rows, int64_t rowBytes, int64_t nRows, const QuantAct& q, const TileAct& p,
                 float* y, int64_t yStride) {
  if (nRows <= 0 || p.nTokens <= 0) return;
#if VARNO_TILES_X86
  // The gathers of the rows' scales address sixteen rows with 32-bit
  // offsets.
  if (p.packed && p.type == t && tileKernelFor(t) && rowBytes > 0 && rowBytes <= (int64_t(1) << 27)) {
    tilesRun(t, rows, rowBytes, nRows, p, y, yStride);
    return;
  }
#endif
  tilePerToken(t, rows, rowBytes, nRows, q, p.nTokens, p.n, y, yStride);
}

}  // namespace varno::llm
