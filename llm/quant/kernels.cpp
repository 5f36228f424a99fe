// The int8 kernels and dotF32: one scalar reference per kernel and an AVX2
// version that computes the same integer block sums (integer addition is
// exact, so its order is free) and hands them to the same float epilogue.
//
// Weight block layouts (little-endian, as GGUF stores them):
//   Q4_0  18 bytes: d f16, qs[16] (low nibbles elements 0..15, high 16..31)
//   Q8_0  34 bytes: d f16, qs[32] int8
//   Q4_K 144 bytes: d f16, dmin f16, scales[12], qs[128]
//   Q5_K 176 bytes: d f16, dmin f16, scales[12], qh[32], qs[128]
//   Q6_K 210 bytes: ql[128], qh[64], scales[16] int8, d f16
#include "llm/quant/kernels.h"

#include "llm/quant/kernels_avx512.h"
#include "llm/quant/cpu_features.h"
#include "llm/quant/kernels_x8.h"
#include "llm/quant/prefetch_sweep.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#define VARNO_KERNELS_X86 1
#include <immintrin.h>
#endif

namespace varno::llm {

namespace {

inline float kernF16(const uint8_t* p) { return halfToFloat(rdLe16(p)); }

// ---- float epilogues, shared by every level ------------------------------

inline float kernAddPlain(float acc, float d, float da, int32_t isum) { return acc + (d * da) * float(isum); }

inline float kernAddK(float acc, float d, float dmin, float da, int32_t isum, int32_t summs) {
  return acc + (d * float(isum) - dmin * float(summs)) * da;
}

// ---- scalar block sums (the reference) -----------------------------------

int32_t sumQ4_0Scalar(const uint8_t* qs, const int8_t* a) {
  int32_t s = 0;
  for (int j = 0; j < 16; ++j) s += ((qs[j] & 0x0F) - 8) * a[j] + ((qs[j] >> 4) - 8) * a[j + 16];
  return s;
}

int32_t sumQ8_0Scalar(const int8_t* qs, const int8_t* a) {
  int32_t s = 0;
  for (int e = 0; e < 32; ++e) s += int32_t(qs[e]) * a[e];
  return s;
}

// Q4_K and Q5_K: the eight 32-element runs of quants times activations,
// before the scales; qh null for Q4_K.
void runsQ45Scalar(const uint8_t* qs, const uint8_t* qh, const int8_t* a, int32_t runs[8]) {
  for (int k = 0; k < 4; ++k) {
    int32_t lo = 0, hi = 0;
    for (int l = 0; l < 32; ++l) {
      int q0 = qs[32 * k + l] & 0x0F, q1 = qs[32 * k + l] >> 4;
      if (qh) {
        if (qh[l] & (1 << (2 * k))) q0 += 16;
        if (qh[l] & (2 << (2 * k))) q1 += 16;
      }
      lo += q0 * a[64 * k + l];
      hi += q1 * a[64 * k + 32 + l];
    }
    runs[2 * k] = lo;
    runs[2 * k + 1] = hi;
  }
}

// The sixteen 16-element groups of signed six-bit quants times activations.
void groupsQ6Scalar(const uint8_t* p, const int8_t* a, int32_t groups[16]) {
  for (int g = 0; g < 16; ++g) groups[g] = 0;
  for (int h = 0; h < 2; ++h) {
    const uint8_t* ql = p + 64 * h;
    const uint8_t* qh = p + 128 + 32 * h;
    const int8_t* ah = a + 128 * h;
    for (int l = 0; l < 32; ++l) {
      const int q1 = int((ql[l] & 0x0F) | ((qh[l] & 3) << 4)) - 32;
      const int q2 = int((ql[l + 32] & 0x0F) | (((qh[l] >> 2) & 3) << 4)) - 32;
      const int q3 = int((ql[l] >> 4) | (((qh[l] >> 4) & 3) << 4)) - 32;
      const int q4 = int((ql[l + 32] >> 4) | (((qh[l] >> 6) & 3) << 4)) - 32;
      const int g = 8 * h + l / 16;
      groups[g] += q1 * ah[l];
      groups[g + 2] += q2 * ah[l + 32];
      groups[g + 4] += q3 * ah[l + 64];
      groups[g + 6] += q4 * ah[l + 96];
    }
  }
}

#if VARNO_KERNELS_X86

// ---- AVX2 block sums ------------------------------------------------------

#define VARNO_AVX2 __attribute__((target("avx2,f16c")))

VARNO_AVX2 inline int32_t kernHsum4(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
  return _mm_cvtsi128_si32(v);
}

VARNO_AVX2 inline int32_t kernHsum8(__m256i v) {
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return _mm_cvtsi128_si32(s);
}

// Unsigned bytes (at most 63) times signed bytes, summed in 32-bit lanes
// (lane i holds bytes 4i .. 4i+3); the 16-bit pair sums cannot saturate.
VARNO_AVX2 inline __m256i kernMulU8S8(__m256i u, __m256i s) {
  return _mm256_madd_epi16(_mm256_maddubs_epi16(u, s), _mm256_set1_epi16(1));
}

VARNO_AVX2 inline __m256i kernLoad(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }

// Shuffle patterns for the eight-by-eight layouts: pattern j takes byte j
// of each 32-bit lane into both of its 16-bit halves, as their low byte
// (the other byte zero) or, with highByte, as their high byte (for an
// arithmetic shift by 8 to sign-extend).
VARNO_AVX2 inline void lanePicks(__m256i pick[4], bool highByte) {
  for (int j = 0; j < 4; ++j) {
    alignas(32) uint8_t idx[32];
    for (int i = 0; i < 32; ++i) idx[i] = (i % 2 == 1) == highByte ? uint8_t((i % 16) / 4 * 4 + j) : 0x80;
    pick[j] = kernLoad(idx);
  }
}

// The four 6-bit quant sets of 32 bytes that two 32-byte runs of low nibbles
// (l0, l1) and one of high bit pairs (hb) hold, unsigned (0..63): set 0 is
// l0's low nibbles with hb's bits 0-1, set 1 l1's with bits 2-3, set 2 l0's
// high nibbles with bits 4-5, set 3 l1's with bits 6-7.
VARNO_AVX2 inline void kernQ6Sets(__m256i l0, __m256i l1, __m256i hb, __m256i qv[4]) {
  const __m256i m4 = _mm256_set1_epi8(0x0F), m2 = _mm256_set1_epi8(0x03);
  qv[0] = _mm256_or_si256(_mm256_and_si256(l0, m4), _mm256_slli_epi16(_mm256_and_si256(hb, m2), 4));
  qv[1] =
      _mm256_or_si256(_mm256_and_si256(l1, m4), _mm256_slli_epi16(_mm256_and_si256(_mm256_srli_epi16(hb, 2), m2), 4));
  qv[2] = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(l0, 4), m4),
                          _mm256_slli_epi16(_mm256_and_si256(_mm256_srli_epi16(hb, 4), m2), 4));
  qv[3] = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(l1, 4), m4),
                          _mm256_slli_epi16(_mm256_and_si256(_mm256_srli_epi16(hb, 6), m2), 4));
}

// The 32 nibbles of 16 bytes: low nibbles in bytes 0..15, high in 16..31.
VARNO_AVX2 inline __m256i kernNibbles(const uint8_t* qs) {
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(qs));
  const __m128i m = _mm_set1_epi8(0x0F);
  return _mm256_set_m128i(_mm_and_si128(_mm_srli_epi16(b, 4), m), _mm_and_si128(b, m));
}

// The 32 products of a Q4_0 block with its activations, summed into
// eight 32-bit lanes: Σ nibble × a − 8 × Σ a.
VARNO_AVX2 inline __m256i prodQ4_0Avx2(const uint8_t* qs, const int8_t* a) {
  const __m256i av = kernLoad(a);
  const __m256i prod = kernMulU8S8(kernNibbles(qs), av);
  const __m256i asum = kernMulU8S8(_mm256_set1_epi8(1), av);
  return _mm256_sub_epi32(prod, _mm256_slli_epi32(asum, 3));
}

VARNO_AVX2 inline __m256i prodQ8_0Avx2(const int8_t* qs, const int8_t* a) {
  // |w| as unsigned (128 for -128 still fits a byte) times a with w's sign:
  // the pair sums stay within 2 × 128 × 127.
  const __m256i w = kernLoad(qs), av = kernLoad(a);
  const __m256i prod = _mm256_maddubs_epi16(_mm256_abs_epi8(w), _mm256_sign_epi8(av, w));
  return _mm256_madd_epi16(prod, _mm256_set1_epi16(1));
}

// The lane totals of eight vectors, in their order.
VARNO_AVX2 inline __m256i kernTotals8(const __m256i v[8]) {
  const __m256i h01 = _mm256_hadd_epi32(v[0], v[1]), h23 = _mm256_hadd_epi32(v[2], v[3]);
  const __m256i h45 = _mm256_hadd_epi32(v[4], v[5]), h67 = _mm256_hadd_epi32(v[6], v[7]);
  const __m256i h0123 = _mm256_hadd_epi32(h01, h23), h4567 = _mm256_hadd_epi32(h45, h67);
  return _mm256_add_epi32(_mm256_permute2x128_si256(h0123, h4567, 0x20), _mm256_permute2x128_si256(h0123, h4567, 0x31));
}

// The totals of eight vectors of sixteen 16-bit values, in their order.
// The 16-bit sums wrap: each 128-bit half of a vector must total at most
// 32767 in magnitude (sixteen products of a nibble and an activation do).
VARNO_AVX2 inline __m256i kernTotals8x16(const __m256i v[8]) {
  const __m256i h01 = _mm256_hadd_epi16(v[0], v[1]), h23 = _mm256_hadd_epi16(v[2], v[3]);
  const __m256i h45 = _mm256_hadd_epi16(v[4], v[5]), h67 = _mm256_hadd_epi16(v[6], v[7]);
  const __m256i h = _mm256_hadd_epi16(_mm256_hadd_epi16(h01, h23), _mm256_hadd_epi16(h45, h67));
  return _mm256_add_epi32(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(h)),
                          _mm256_cvtepi16_epi32(_mm256_extracti128_si256(h, 1)));
}

// 8 × the sum of each of the nb activation blocks of 32 from block ib0:
// the offset of Q4_0's nibbles, the same for every row.
VARNO_AVX2 void actSums8Avx2(const QuantAct& q, int64_t ib0, int64_t nb, int32_t* out) {
  for (int64_t b = 0; b < nb; ++b)
    out[b] = 8 * kernHsum8(kernMulU8S8(_mm256_set1_epi8(1), kernLoad(q.qs.data() + (ib0 + b) * 32)));
}

// The row loop of Q4_0 and Q8_0: the integer sums of eight blocks at a
// time, then each block's float contribution in block order.
template <bool kQ8>
VARNO_AVX2 inline __m256i prodQ32Avx2(const uint8_t* blk, const int8_t* a) {
  if constexpr (kQ8) return prodQ8_0Avx2(reinterpret_cast<const int8_t*>(blk + 2), a);
  return prodQ4_0Avx2(blk + 2, a);
}

template <bool kQ8>
VARNO_AVX2 float rowQ32Avx2(const uint8_t* row, const QuantAct& q, int64_t ib0, int64_t nb) {
  constexpr int64_t kBytes = kQ8 ? 34 : 18;
  const int8_t* act = q.qs.data() + ib0 * 32;
  const float* da = q.scales.data() + ib0;
#define prod(b) prodQ32Avx2<kQ8>(row + kBytes * (b), act + 32 * (b))
  float acc = 0.0f;
  int64_t b = 0;
  alignas(32) int32_t isums[8];
  for (; b + 8 <= nb; b += 8) {
    __m256i v[8];
    for (int k = 0; k < 8; ++k) v[k] = prod(b + k);
    _mm256_store_si256(reinterpret_cast<__m256i*>(isums), kernTotals8(v));
    for (int k = 0; k < 8; ++k) acc = kernAddPlain(acc, kernF16(row + kBytes * (b + k)), da[b + k], isums[k]);
  }
  for (; b < nb; ++b) acc = kernAddPlain(acc, kernF16(row + kBytes * b), da[b], kernHsum8(prod(b)));
#undef prod
  return acc;
}

VARNO_AVX2 void runsQ45Avx2(const uint8_t* qs, const uint8_t* qh, const int8_t* a, int32_t runs[8]) {
  const __m256i m4 = _mm256_set1_epi8(0x0F);
  const __m256i hbits = qh ? kernLoad(qh) : _mm256_setzero_si256();
  for (int k = 0; k < 4; ++k) {
    const __m256i b = kernLoad(qs + 32 * k);
    __m256i q0 = _mm256_and_si256(b, m4);
    __m256i q1 = _mm256_and_si256(_mm256_srli_epi16(b, 4), m4);
    if (qh) {
      // Bit 2k (for the low nibbles) and 2k + 1 (high) of each qh byte,
      // moved to bit 4 (value 16).
      const __m256i sh0 = _mm256_srl_epi16(hbits, _mm_cvtsi32_si128(2 * k));
      const __m256i sh1 = _mm256_srl_epi16(hbits, _mm_cvtsi32_si128(2 * k + 1));
      const __m256i one = _mm256_set1_epi8(1);
      q0 = _mm256_add_epi8(q0, _mm256_slli_epi16(_mm256_and_si256(sh0, one), 4));
      q1 = _mm256_add_epi8(q1, _mm256_slli_epi16(_mm256_and_si256(sh1, one), 4));
    }
    runs[2 * k] = kernHsum8(kernMulU8S8(q0, kernLoad(a + 64 * k)));
    runs[2 * k + 1] = kernHsum8(kernMulU8S8(q1, kernLoad(a + 64 * k + 32)));
  }
}

// Six-bit quants as unsigned 0..63 times the activations; the offset of 32
// is taken off afterwards with the activations' group sums.
VARNO_AVX2 void groupsQ6Avx2(const uint8_t* p, const int8_t* a, const int32_t* asums, int32_t groups[16]) {
  for (int h = 0; h < 2; ++h) {
    const __m256i l0 = kernLoad(p + 64 * h), l1 = kernLoad(p + 64 * h + 32);
    const __m256i hb = kernLoad(p + 128 + 32 * h);
    __m256i q[4];
    kernQ6Sets(l0, l1, hb, q);
    for (int j = 0; j < 4; ++j) {
      const __m256i s = kernMulU8S8(q[j], kernLoad(a + 128 * h + 32 * j));
      const __m128i lo = _mm256_castsi256_si128(s), hi = _mm256_extracti128_si256(s, 1);
      const int g = 8 * h + 2 * j;
      groups[g] = kernHsum4(lo) - 32 * asums[g];
      groups[g + 1] = kernHsum4(hi) - 32 * asums[g + 1];
    }
  }
}

// ---- eight rows at once --------------------------------------------------
//
// A matrix-vector product walks many rows over the same activations. Lane
// r of every float vector below belongs to row r: the integer sums of the
// eight rows for one block are transposed into one vector (kernTotals8 and
// its kind) and the float epilogue then runs once for the eight rows, with
// the same float32 operations in the same block order as the one-row code,
// so each lane ends with that row's bits.

// The scales of the eight rows are read with plain loads, not a gather:
// gathers are microcoded on many processors (and far slower still under
// the microcode that closes the gather data-sampling leak), where they took
// a third of a Q4_0 product's time.

// Four rows' 32-bit words at p + r × rowBytes, built in a register (lanes
// stored one by one and read back whole would stall store forwarding).
VARNO_AVX2 inline __m128i kernWords4(const uint8_t* p, int64_t rowBytes) {
  __m128i w = _mm_cvtsi32_si128(int32_t(rdLe32(p)));
  w = _mm_insert_epi32(w, int32_t(rdLe32(p + rowBytes)), 1);
  w = _mm_insert_epi32(w, int32_t(rdLe32(p + 2 * rowBytes)), 2);
  return _mm_insert_epi32(w, int32_t(rdLe32(p + 3 * rowBytes)), 3);
}

// The eight 32-bit words at p + r × rowBytes, split into their low and high
// binary16 halves, converted exactly (every binary16 value, subnormals
// included, is a float32; a NaN stays a NaN that the first product turns
// into the same quiet NaN as the scalar code's).
VARNO_AVX2 inline void kernHalfPairs8(const uint8_t* p, int64_t rowBytes, __m256& lo, __m256& hi) {
  const __m256i w = _mm256_set_m128i(kernWords4(p + 4 * rowBytes, rowBytes), kernWords4(p, rowBytes));
  const __m256i packed = _mm256_permute4x64_epi64(
      _mm256_packus_epi32(_mm256_and_si256(w, _mm256_set1_epi32(0xFFFF)), _mm256_srli_epi32(w, 16)), 0xD8);
  lo = _mm256_cvtph_ps(_mm256_castsi256_si128(packed));
  hi = _mm256_cvtph_ps(_mm256_extracti128_si256(packed, 1));
}

// The binary16 values at p + r × rowBytes, converted exactly.
VARNO_AVX2 inline __m256 kernHalves8(const uint8_t* p, int64_t rowBytes) {
  __m128i h = _mm_cvtsi32_si128(rdLe16(p));
  h = _mm_insert_epi16(h, rdLe16(p + rowBytes), 1);
  h = _mm_insert_epi16(h, rdLe16(p + 2 * rowBytes), 2);
  h = _mm_insert_epi16(h, rdLe16(p + 3 * rowBytes), 3);
  h = _mm_insert_epi16(h, rdLe16(p + 4 * rowBytes), 4);
  h = _mm_insert_epi16(h, rdLe16(p + 5 * rowBytes), 5);
  h = _mm_insert_epi16(h, rdLe16(p + 6 * rowBytes), 6);
  h = _mm_insert_epi16(h, rdLe16(p + 7 * rowBytes), 7);
  return _mm256_cvtph_ps(h);
}

// Q4_0 and Q8_0: per block, the eight rows' sums, then
// acc + (d × da) × isum in every lane.
template <bool kQ8>
VARNO_AVX2 void rows8Q32Avx2(const uint8_t* rows, int64_t rowBytes, const QuantAct& q, int64_t ib0, int64_t nb,
                             const int32_t* actSums8, const uint8_t* end, float* out) {
  constexpr int64_t kBytes = kQ8 ? 34 : 18;
  const int8_t* act = q.qs.data() + ib0 * 32;
  const float* da = q.scales.data() + ib0;
  const __m256i m4 = _mm256_set1_epi8(0x0F), ones = _mm256_set1_epi16(1);
  // Shifts the copy of the sixteen bytes in the upper half by four: the low
  // nibbles of a Q4_0 block land in bytes 0..15, the high ones in 16..31.
  const __m256i nibbleShift = _mm256_setr_epi64x(0, 0, 4, 4);
  __m256 acc = _mm256_setzero_ps();
  detail::PrefetchSweep ahead(rows, 8, rowBytes, 1, nb, end);
  for (int64_t b = 0; b < nb; ++b) {
    const __m256i av = kernLoad(act + 32 * b);
    ahead.next();
    const uint8_t* blk = rows + kBytes * b;
    __m256i v[8];
    // Unrolled, so that the eight rows' products stay in registers: GCC
    // otherwise keeps the loop and stores and reloads each through the
    // stack, half again as many instructions per block.
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) {
      const uint8_t* qs = blk + r * rowBytes + 2;
      if constexpr (kQ8) {
        const __m256i w = kernLoad(qs);
        v[r] = _mm256_madd_epi16(_mm256_maddubs_epi16(_mm256_abs_epi8(w), _mm256_sign_epi8(av, w)), ones);
      } else {
        const __m256i both = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(qs)));
        const __m256i nib = _mm256_and_si256(_mm256_srlv_epi64(both, nibbleShift), m4);
        v[r] = _mm256_maddubs_epi16(nib, av);
      }
    }
    __m256i isum;
    if constexpr (kQ8)
      isum = kernTotals8(v);
    else
      isum = _mm256_sub_epi32(kernTotals8x16(v), _mm256_set1_epi32(actSums8[b]));
    const __m256 d = kernHalves8(blk, rowBytes);
    acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_mul_ps(d, _mm256_set1_ps(da[b])), _mm256_cvtepi32_ps(isum)));
  }
  _mm256_storeu_ps(out, acc);
}

// Q4_0 in the interleaved layout (interleaveRowsX8): per block, the low
// and high nibbles of each 32-byte vector times the four activations they
// pair with, broadcast to every lane, summed in 16 bits (sixteen products
// of a nibble and an activation per value: at most 30,480), then
// acc + (d × da) × isum in every lane as in rows8Q32Avx2.
VARNO_AVX2 void rows8Q4_0x8Avx2(const uint8_t* group, const QuantAct& q, int64_t ib0, int64_t nb,
                                const int32_t* actSums8, const uint8_t* end, float* out) {
  const int8_t* act = q.qs.data() + ib0 * 32;
  const float* da = q.scales.data() + ib0;
  const __m256i m4 = _mm256_set1_epi8(0x0F), ones = _mm256_set1_epi16(1);
  __m256 acc = _mm256_setzero_ps();
  for (int64_t b = 0; b < nb; ++b) {
    const uint8_t* blk = group + 144 * b;
    detail::x8Prefetch(blk, 144, end);
    const int8_t* a = act + 32 * b;
    __m256i s = _mm256_setzero_si256();
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      const __m256i w = kernLoad(blk + 16 + 32 * k);
      const __m256i lo = _mm256_set1_epi32(int32_t(rdLe32(reinterpret_cast<const uint8_t*>(a + 4 * k))));
      const __m256i hi = _mm256_set1_epi32(int32_t(rdLe32(reinterpret_cast<const uint8_t*>(a + 16 + 4 * k))));
      s = _mm256_add_epi16(s, _mm256_maddubs_epi16(_mm256_and_si256(w, m4), lo));
      s = _mm256_add_epi16(s, _mm256_maddubs_epi16(_mm256_and_si256(_mm256_srli_epi16(w, 4), m4), hi));
    }
    const __m256i isum = _mm256_sub_epi32(_mm256_madd_epi16(s, ones), _mm256_set1_epi32(actSums8[b]));
    acc = detail::x8AddPlain(acc, detail::x8Halves(blk), da[b], isum);
  }
  _mm256_storeu_ps(out, acc);
}

// Q4_K in the interleaved layout (interleaveRowsX8): per block, the
// eight rows' scale words decoded side by side (lane r holds row r's
// scales 0..3 or 4..7, mins likewise), each run's nibbles times the four
// activations they pair with, broadcast to every lane, summed in 16 bits
// (sixteen products of a nibble and an activation per value: at most
// 30,480), then scaled per row by madd; the mins times the activations' run
// sums likewise. Then acc + (d × isum − dmin × summs) × da in every lane
// as in rows8Q4KAvx2.
VARNO_AVX2 void rows8Q4Kx8Avx2(const uint8_t* group, const QuantAct& q, int64_t ib0, int64_t nb, const uint8_t* end,
                               float* out) {
  const __m256i m4 = _mm256_set1_epi8(0x0F);
  // Pattern j: byte j of each 32-bit lane into both of its 16-bit halves.
  __m256i pick[4];
  lanePicks(pick, false);
  __m256 acc = _mm256_setzero_ps();
  for (int64_t b = 0; b < nb; ++b) {
    const uint8_t* blk = group + 1152 * b;
    detail::x8Prefetch(blk, 1152, end);
    const int64_t ib = ib0 + b;
    const int8_t* a = q.qs.data() + ib * 256;
    const detail::X8ScalesQ4K sm = detail::x8ScalesQ4K(blk);
    __m256i isum = _mm256_setzero_si256();
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
#pragma GCC unroll 8
      for (int i = 0; i < 8; ++i) {
        const __m256i w = kernLoad(blk + 128 + 32 * (8 * k + i));
        const __m256i alo = _mm256_set1_epi32(int32_t(rdLe32(reinterpret_cast<const uint8_t*>(a + 64 * k + 4 * i))));
        const __m256i ahi =
            _mm256_set1_epi32(int32_t(rdLe32(reinterpret_cast<const uint8_t*>(a + 64 * k + 32 + 4 * i))));
        lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(_mm256_and_si256(w, m4), alo));
        hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(_mm256_and_si256(_mm256_srli_epi16(w, 4), m4), ahi));
      }
      // Runs 2k and 2k + 1: scales 0..3 in scLo, 4..7 in scHi.
      const __m256i sc = k < 2 ? sm.scLo : sm.scHi;
      isum = _mm256_add_epi32(isum, _mm256_madd_epi16(lo, _mm256_shuffle_epi8(sc, pick[(2 * k) % 4])));
      isum = _mm256_add_epi32(isum, _mm256_madd_epi16(hi, _mm256_shuffle_epi8(sc, pick[(2 * k + 1) % 4])));
    }
    const __m256i summs = detail::x8SummsQ4K(sm, q.sums.data() + ib * 16);
    acc = detail::x8AddQ4K(acc, blk, q.scales[size_t(ib)], isum, summs);
  }
  _mm256_storeu_ps(out, acc);
}

// Q6_K in the interleaved layout (interleaveRowsX8): per block, the low
// and high quant bits of four elements of each row per lane made into
// unsigned six-bit quants, times the four activations they pair with,
// broadcast to every lane; two such products summed in 16 bits (at most
// 2 × 2 × 63 × 127: four would overflow), then scaled per row and group of
// 16 by madd with the
// sign-extended scale bytes; less 32 × Σ sc_g × S_g for the quants'
// offset. Then acc + (d × da) × isum in every lane as in rows8Q6KAvx2.
VARNO_AVX2 void rows8Q6Kx8Avx2(const uint8_t* group, const QuantAct& q, int64_t ib0, int64_t nb, const uint8_t* end,
                               float* out) {
  // Pattern j: byte j of each 32-bit lane into the high byte of both of
  // its 16-bit halves (an arithmetic shift by 8 then sign-extends it).
  __m256i pick[4];
  lanePicks(pick, true);
  __m256 acc = _mm256_setzero_ps();
  for (int64_t b = 0; b < nb; ++b) {
    const uint8_t* blk = group + 1680 * b;
    detail::x8Prefetch(blk, 1680, end);
    const int64_t ib = ib0 + b;
    const int8_t* a = q.qs.data() + ib * 256;
    const uint8_t* scales = blk + 1536;
    __m256i isum = detail::x8OffsetQ6K(scales, q.sums.data() + ib * 16);
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
      // Groups 8h + 2j (lanes' bytes 4i.. for i < 4) and 8h + 2j + 1 (i >= 4)
      // for the four quant sets j.
#pragma GCC unroll 2
      for (int half = 0; half < 2; ++half) {
        __m256i part[4][2];
#pragma GCC unroll 4
        for (int i2 = 0; i2 < 4; ++i2) {
          const int i = 4 * half + i2;
          const __m256i l0 = kernLoad(blk + 32 * (16 * h + i)), l1 = kernLoad(blk + 32 * (16 * h + 8 + i));
          const __m256i hb = kernLoad(blk + 1024 + 32 * (8 * h + i));
          __m256i qv[4];
          kernQ6Sets(l0, l1, hb, qv);
#pragma GCC unroll 4
          for (int j = 0; j < 4; ++j) {
            const __m256i av =
                _mm256_set1_epi32(int32_t(rdLe32(reinterpret_cast<const uint8_t*>(a + 128 * h + 32 * j + 4 * i))));
            const __m256i p = _mm256_maddubs_epi16(qv[j], av);
            if (i2 % 2 == 0)
              part[j][i2 / 2] = p;
            else
              part[j][i2 / 2] = _mm256_add_epi16(part[j][i2 / 2], p);
          }
        }
        // Group g = 8h + 2j + half: its scale is byte g % 4 of word g / 4.
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
          const int g = 8 * h + 2 * j + half;
          const __m256i sc = _mm256_srai_epi16(_mm256_shuffle_epi8(kernLoad(scales + 32 * (g / 4)), pick[g % 4]), 8);
          isum = _mm256_add_epi32(isum, _mm256_madd_epi16(part[j][0], sc));
          isum = _mm256_add_epi32(isum, _mm256_madd_epi16(part[j][1], sc));
        }
      }
    }
    acc = detail::x8AddPlain(acc, detail::x8Halves(blk + 1664), q.scales[size_t(ib)], isum);
  }
  _mm256_storeu_ps(out, acc);
}

// ---- eight interleaved rows by several tokens ----------------------------
//
// A batch multiplies every group of eight interleaved rows with many tokens.
// Taken token by token, each pass unpacks the group's nibbles (or six-bit
// quants) again and works out the same per-row scale patterns again. Here a
// slice of a block is unpacked once into registers and serves T tokens in
// turn; each token's integer sums go to its own accumulators, and its float
// epilogue runs in block order exactly as the one-token kernels above run
// it, so every lane keeps that row's bits. Integer sums are exact, so the
// order in which their terms are added is free.

// Q4_0: the four quant vectors unpacked into eight nibble vectors, then per
// token eight maddubs on the token's broadcast activations (sixteen
// products of a nibble and an activation per 16-bit value, as in
// rows8Q4_0x8Avx2), less the offset of the nibbles (offs: 8 × Σ a per
// token and block, token t's blocks from t × nb).
template <int T>
VARNO_AVX2 void toks8Q4_0x8Avx2(const uint8_t* group, const QuantAct& q, int64_t ib0, int64_t nbTok, int64_t nb,
                                const int32_t* offs, const uint8_t* end, float* out, int64_t outStride) {
  const __m256i m4 = _mm256_set1_epi8(0x0F), ones = _mm256_set1_epi16(1);
  __m256 acc[T];
#pragma GCC unroll 16
  for (int t = 0; t < T; ++t) acc[t] = _mm256_setzero_ps();
  for (int64_t b = 0; b < nb; ++b) {
    const uint8_t* blk = group + 144 * b;
    detail::x8Prefetch(blk, 144, end);
    __m256i lo[4], hi[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      const __m256i w = kernLoad(blk + 16 + 32 * k);
      lo[k] = _mm256_and_si256(w, m4);
      hi[k] = _mm256_and_si256(_mm256_srli_epi16(w, 4), m4);
    }
    const __m256 d = detail::x8Halves(blk);
#pragma GCC unroll 16
    for (int t = 0; t < T; ++t) {
      const int64_t ib = ib0 + t * nbTok + b;
      const uint8_t* a = reinterpret_cast<const uint8_t*>(q.qs.data() + ib * 32);
      __m256i s0 = _mm256_maddubs_epi16(lo[0], _mm256_set1_epi32(int32_t(rdLe32(a))));
      __m256i s1 = _mm256_maddubs_epi16(hi[0], _mm256_set1_epi32(int32_t(rdLe32(a + 16))));
#pragma GCC unroll 4
      for (int k = 1; k < 4; ++k) {
        s0 = _mm256_add_epi16(s0, _mm256_maddubs_epi16(lo[k], _mm256_set1_epi32(int32_t(rdLe32(a + 4 * k)))));
        s1 = _mm256_add_epi16(s1, _mm256_maddubs_epi16(hi[k], _mm256_set1_epi32(int32_t(rdLe32(a + 16 + 4 * k)))));
      }
      const __m256i isum =
          _mm256_sub_epi32(_mm256_madd_epi16(_mm256_add_epi16(s0, s1), ones), _mm256_set1_epi32(offs[t * nb + b]));
      acc[t] = detail::x8AddPlain(acc[t], d, q.scales[size_t(ib)], isum);
    }
  }
#pragma GCC unroll 16
  for (int t = 0; t < T; ++t) _mm256_storeu_ps(out + t * outStride, acc[t]);
}

// Q4_K: per block the rows' scales and mins decoded once; per pair of runs
// the eight quant vectors' low nibbles (run 2k) and then their high ones
// (run 2k + 1) serve every token, each scaled per row by madd as in
// rows8Q4Kx8Avx2; then per token the mins against its run sums and the
// epilogue of x8AddQ4K.
template <int T>
VARNO_AVX2 void toks8Q4Kx8Avx2(const uint8_t* group, const QuantAct& q, int64_t ib0, int64_t nbTok, int64_t nb,
                               const uint8_t* end, float* out, int64_t outStride) {
  const __m256i m4 = _mm256_set1_epi8(0x0F);
  __m256i pick[4];
  lanePicks(pick, false);
  __m256 acc[T];
#pragma GCC unroll 8
  for (int t = 0; t < T; ++t) acc[t] = _mm256_setzero_ps();
  for (int64_t b = 0; b < nb; ++b) {
    const uint8_t* blk = group + 1152 * b;
    detail::x8Prefetch(blk, 1152, end);
    const detail::X8ScalesQ4K sm = detail::x8ScalesQ4K(blk);
    __m256i isum[T];
#pragma GCC unroll 8
    for (int t = 0; t < T; ++t) isum[t] = _mm256_setzero_si256();
#pragma GCC unroll 1
    for (int k = 0; k < 4; ++k) {
      // Runs 2k (low nibbles, activations 64k + 4i) and 2k + 1 (high
      // nibbles, 64k + 32 + 4i): scales 0..3 in scLo, 4..7 in scHi.
      const __m256i sc = k < 2 ? sm.scLo : sm.scHi;
#pragma GCC unroll 2
      for (int half = 0; half < 2; ++half) {
        const __m256i scale = _mm256_shuffle_epi8(sc, pick[(2 * k + half) % 4]);
        __m256i w[8];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
          const __m256i v = kernLoad(blk + 128 + 32 * (8 * k + i));
          w[i] = half == 0 ? _mm256_and_si256(v, m4) : _mm256_and_si256(_mm256_srli_epi16(v, 4), m4);
        }
#pragma GCC unroll 8
        for (int t = 0; t < T; ++t) {
          const uint8_t* a =
              reinterpret_cast<const uint8_t*>(q.qs.data() + (ib0 + t * nbTok + b) * 256 + 64 * k + 32 * half);
          __m256i s0 = _mm256_maddubs_epi16(w[0], _mm256_set1_epi32(int32_t(rdLe32(a))));
          __m256i s1 = _mm256_maddubs_epi16(w[1], _mm256_set1_epi32(int32_t(rdLe32(a + 4))));
#pragma GCC unroll 3
          for (int i = 2; i < 8; i += 2) {
            s0 = _mm256_add_epi16(s0, _mm256_maddubs_epi16(w[i], _mm256_set1_epi32(int32_t(rdLe32(a + 4 * i)))));
            s1 =
                _mm256_add_epi16(s1, _mm256_maddubs_epi16(w[i + 1], _mm256_set1_epi32(int32_t(rdLe32(a + 4 * i + 4)))));
          }
          isum[t] = _mm256_add_epi32(isum[t], _mm256_madd_epi16(_mm256_add_epi16(s0, s1), scale));
        }
      }
    }
    const __m256 d = detail::x8Halves(blk), dmin = detail::x8Halves(blk + 16);
#pragma GCC unroll 8
    for (int t = 0; t < T; ++t) {
      const int64_t ib = ib0 + t * nbTok + b;
      const __m256i summs = detail::x8SummsQ4K(sm, q.sums.data() + ib * 16);
      acc[t] = detail::x8AddQ4K(acc[t], d, dmin, q.scales[size_t(ib)], isum[t], summs);
    }
  }
#pragma GCC unroll 8
  for (int t = 0; t < T; ++t) _mm256_storeu_ps(out + t * outStride, acc[t]);
}

// Q6_K: per block the sixteen group scales sign-extended once; per pair of
// elements' quarters (i2 = 2p, 2p + 1 of a half) the eight six-bit quant
// vectors made once serve every token, two products summed in 16 bits and
// scaled per group by madd, as in rows8Q6Kx8Avx2, from the token's offset
// of the unsigned quants.
template <int T>
VARNO_AVX2 void toks8Q6Kx8Avx2(const uint8_t* group, const QuantAct& q, int64_t ib0, int64_t nbTok, int64_t nb,
                               const uint8_t* end, float* out, int64_t outStride) {
  __m256i pick[4];
  lanePicks(pick, true);
  __m256 acc[T];
#pragma GCC unroll 8
  for (int t = 0; t < T; ++t) acc[t] = _mm256_setzero_ps();
  for (int64_t b = 0; b < nb; ++b) {
    const uint8_t* blk = group + 1680 * b;
    detail::x8Prefetch(blk, 1680, end);
    const uint8_t* scales = blk + 1536;
    __m256i sc[16];
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g)
      sc[g] = _mm256_srai_epi16(_mm256_shuffle_epi8(kernLoad(scales + 32 * (g / 4)), pick[g % 4]), 8);
    __m256i isum[T];
#pragma GCC unroll 8
    for (int t = 0; t < T; ++t) isum[t] = detail::x8OffsetQ6K(scales, q.sums.data() + (ib0 + t * nbTok + b) * 16);
#pragma GCC unroll 1
    for (int h = 0; h < 2; ++h)
#pragma GCC unroll 1
      for (int half = 0; half < 2; ++half)
#pragma GCC unroll 1
        for (int p = 0; p < 2; ++p) {
          // Elements' quarters i = 4 half + 2p and i + 1, sets j = 0..3.
          __m256i qv[2][4];
#pragma GCC unroll 2
          for (int u = 0; u < 2; ++u) {
            const int i = 4 * half + 2 * p + u;
            kernQ6Sets(kernLoad(blk + 32 * (16 * h + i)), kernLoad(blk + 32 * (16 * h + 8 + i)),
                       kernLoad(blk + 1024 + 32 * (8 * h + i)), qv[u]);
          }
#pragma GCC unroll 8
          for (int t = 0; t < T; ++t) {
            const uint8_t* a = reinterpret_cast<const uint8_t*>(q.qs.data() + (ib0 + t * nbTok + b) * 256 + 128 * h);
            const int i = 4 * half + 2 * p;
            __m256i s = isum[t];
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j) {
              // Group g = 8h + 2j + half: its scale is byte g % 4 of word g / 4.
              const __m256i part = _mm256_add_epi16(
                  _mm256_maddubs_epi16(qv[0][j], _mm256_set1_epi32(int32_t(rdLe32(a + 32 * j + 4 * i)))),
                  _mm256_maddubs_epi16(qv[1][j], _mm256_set1_epi32(int32_t(rdLe32(a + 32 * j + 4 * i + 4)))));
              s = _mm256_add_epi32(s, _mm256_madd_epi16(part, sc[8 * h + 2 * j + half]));
            }
            isum[t] = s;
          }
        }
    const __m256 d = detail::x8Halves(blk + 1664);
#pragma GCC unroll 8
    for (int t = 0; t < T; ++t) acc[t] = detail::x8AddPlain(acc[t], d, q.scales[size_t(ib0 + t * nbTok + b)], isum[t]);
  }
#pragma GCC unroll 8
  for (int t = 0; t < T; ++t) _mm256_storeu_ps(out + t * outStride, acc[t]);
}

// Tokens per tile, by type: measured on one thread (CPU time, 256 rows of
// 2,048 by 128 tokens), Q4_0 and Q4_K gained up to eight tokens; Q6_K,
// whose sums per token outgrow the registers sooner, peaked at four.
constexpr int kX8TokensQ4_0 = 8, kX8TokensQ4K = 8, kX8TokensQ6K = 4;

// The rows a batch works through together: about half the second-level
// cache.
constexpr int64_t kX8ChunkBytes = 192 * 1024;

using Toks8Q4_0Fn = void (*)(const uint8_t*, const QuantAct&, int64_t, int64_t, int64_t, const int32_t*, const uint8_t*,
                             float*, int64_t);
using Toks8KFn = void (*)(const uint8_t*, const QuantAct&, int64_t, int64_t, int64_t, const uint8_t*, float*, int64_t);

template <size_t... I>
constexpr std::array<Toks8Q4_0Fn, sizeof...(I)> toks8TableQ4_0(std::index_sequence<I...>) {
  return {&toks8Q4_0x8Avx2<int(I) + 1>...};
}
template <size_t... I>
constexpr std::array<Toks8KFn, sizeof...(I)> toks8TableQ4K(std::index_sequence<I...>) {
  return {&toks8Q4Kx8Avx2<int(I) + 1>...};
}
template <size_t... I>
constexpr std::array<Toks8KFn, sizeof...(I)> toks8TableQ6K(std::index_sequence<I...>) {
  return {&toks8Q6Kx8Avx2<int(I) + 1>...};
}

constexpr auto kToks8Q4_0 = toks8TableQ4_0(std::make_index_sequence<kX8TokensQ4_0>());
constexpr auto kToks8Q4K = toks8TableQ4K(std::make_index_sequence<kX8TokensQ4K>());
constexpr auto kToks8Q6K = toks8TableQ6K(std::make_index_sequence<kX8TokensQ6K>());

// Scales and mins of a Q4_K block as bytes: sc[0..7] in the low word,
// m[0..7] in the high one (getScaleMinK4 for every j).
inline void kernScaleMinK4x8(const uint8_t* q, uint64_t& sc, uint64_t& m) {
  uint32_t u0, u1, u2;
  std::memcpy(&u0, q, 4);
  std::memcpy(&u1, q + 4, 4);
  std::memcpy(&u2, q + 8, 4);
  const uint32_t sLo = u0 & 0x3F3F3F3Fu, mLo = u1 & 0x3F3F3F3Fu;
  const uint32_t sHi = (u2 & 0x0F0F0F0Fu) | (((u0 >> 6) & 0x03030303u) << 4);
  const uint32_t mHi = ((u2 >> 4) & 0x0F0F0F0Fu) | (((u1 >> 6) & 0x03030303u) << 4);
  sc = uint64_t(sLo) | (uint64_t(sHi) << 32);
  m = uint64_t(mLo) | (uint64_t(mHi) << 32);
}

// The four 64-bit halves' lane pairs of four vectors, each holding row r in
// its low half and row r + 4 in its high half, summed into rows 0..7.
VARNO_AVX2 inline __m256i kernTotals4x2(__m256i c0, __m256i c1, __m256i c2, __m256i c3) {
  return _mm256_hadd_epi32(_mm256_hadd_epi32(c0, c1), _mm256_hadd_epi32(c2, c3));
}

// Q4_K: per row, Σ sc_j × run_j through 16-bit products scaled by madd,
// and Σ m_j × (run sums of the activations); then
// acc + (d × isum − dmin × summs) × da in every lane.
VARNO_AVX2 void rows8Q4KAvx2(const uint8_t* rows, int64_t rowBytes, const QuantAct& q, int64_t ib0, int64_t nb,
                             const uint8_t* end, float* out) {
  const __m256i m4 = _mm256_set1_epi8(0x0F);
  // Byte pattern j repeats the 16-bit element j of a 128-bit lane.
  __m256i pick[8];
  for (int j = 0; j < 8; ++j) pick[j] = _mm256_set1_epi16(int16_t((2 * j) | ((2 * j + 1) << 8)));
  __m256 acc = _mm256_setzero_ps();
  detail::PrefetchSweep ahead(rows, 8, rowBytes, 1, nb, end);
  for (int64_t b = 0; b < nb; ++b) {
    const int64_t ib = ib0 + b;
    const int8_t* a = q.qs.data() + ib * 256;
    ahead.next();
    // The activations' sums over the eight runs of 32, as 16-bit values
    // (at most 32 × 128) in both halves.
    const __m256i* S = reinterpret_cast<const __m256i*>(q.sums.data() + ib * 16);
    const __m256i s16 =
        _mm256_permute4x64_epi64(_mm256_packs_epi32(_mm256_loadu_si256(S), _mm256_loadu_si256(S + 1)), 0xD8);
    const __m256i runSums = _mm256_madd_epi16(s16, _mm256_set1_epi16(1));
    const __m256i r16 = _mm256_permute4x64_epi64(_mm256_packs_epi32(runSums, runSums), 0x88);
    const uint8_t* blk = rows + 144 * b;
    __m256i v[8], mins[4];
    uint64_t mFirst[4];
    for (int r = 0; r < 8; ++r) {
      const uint8_t* p = blk + r * rowBytes;
      uint64_t sc, m;
      kernScaleMinK4x8(p + 4, sc, m);
      const __m256i sc16 = _mm256_broadcastsi128_si256(_mm_cvtepu8_epi16(_mm_cvtsi64_si128(int64_t(sc))));
      __m256i s = _mm256_setzero_si256();
      // Unrolled: the activations and the scale patterns then stay in
      // registers across the eight rows.
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) {
        const __m256i bytes = kernLoad(p + 16 + 32 * k);
        const __m256i lo = _mm256_maddubs_epi16(_mm256_and_si256(bytes, m4), kernLoad(a + 64 * k));
        const __m256i hi =
            _mm256_maddubs_epi16(_mm256_and_si256(_mm256_srli_epi16(bytes, 4), m4), kernLoad(a + 64 * k + 32));
        s = _mm256_add_epi32(s, _mm256_madd_epi16(lo, _mm256_shuffle_epi8(sc16, pick[2 * k])));
        s = _mm256_add_epi32(s, _mm256_madd_epi16(hi, _mm256_shuffle_epi8(sc16, pick[2 * k + 1])));
      }
      v[r] = s;
      // Rows r - 4 and r share a vector: their mins in the low and high half.
      if (r < 4) {
        mFirst[r] = m;
      } else {
        const __m256i m16 = _mm256_cvtepu8_epi16(_mm_set_epi64x(int64_t(m), int64_t(mFirst[r - 4])));
        mins[r - 4] = _mm256_madd_epi16(m16, r16);
      }
    }
    const __m256i isum = kernTotals8(v);
    const __m256i summs = kernTotals4x2(mins[0], mins[1], mins[2], mins[3]);
    __m256 d, dmin;
    kernHalfPairs8(blk, rowBytes, d, dmin);
    const __m256 t =
        _mm256_sub_ps(_mm256_mul_ps(d, _mm256_cvtepi32_ps(isum)), _mm256_mul_ps(dmin, _mm256_cvtepi32_ps(summs)));
    acc = _mm256_add_ps(acc, _mm256_mul_ps(t, _mm256_set1_ps(q.scales[size_t(ib)])));
  }
  _mm256_storeu_ps(out, acc);
}

// Q6_K: the unsigned six-bit quants times the activations, scaled per
// group of 16 by madd, less 32 × Σ sc_g × S_g; then acc + (d × da) × isum.
VARNO_AVX2 void rows8Q6KAvx2(const uint8_t* rows, int64_t rowBytes, const QuantAct& q, int64_t ib0, int64_t nb,
                             const uint8_t* end, float* out) {
  // Pattern j: the 16-bit element 2j of a 128-bit lane in the low half,
  // element 2j + 1 in the high half (groups g and g + 1 of a 32-byte run).
  __m256i pick[4];
  for (int j = 0; j < 4; ++j)
    pick[j] = _mm256_setr_m128i(_mm_set1_epi16(int16_t((4 * j) | ((4 * j + 1) << 8))),
                                _mm_set1_epi16(int16_t((4 * j + 2) | ((4 * j + 3) << 8))));
  __m256 acc = _mm256_setzero_ps();
  detail::PrefetchSweep ahead(rows, 8, rowBytes, 1, nb, end);
  for (int64_t b = 0; b < nb; ++b) {
    const int64_t ib = ib0 + b;
    const int8_t* a = q.qs.data() + ib * 256;
    ahead.next();
    const __m256i* S = reinterpret_cast<const __m256i*>(q.sums.data() + ib * 16);
    // The sixteen group sums of the activations as 16-bit values in order.
    const __m256i s16 =
        _mm256_permute4x64_epi64(_mm256_packs_epi32(_mm256_loadu_si256(S), _mm256_loadu_si256(S + 1)), 0xD8);
    const uint8_t* blk = rows + 210 * b;
    __m256i v[8];
    for (int r = 0; r < 8; ++r) {
      const uint8_t* p = blk + r * rowBytes;
      const __m256i sc16 = _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 192)));
      __m256i s = _mm256_slli_epi32(_mm256_madd_epi16(sc16, s16), 5);
      s = _mm256_sub_epi32(_mm256_setzero_si256(), s);
      const __m256i scLow = _mm256_permute2x128_si256(sc16, sc16, 0x00);
      const __m256i scHigh = _mm256_permute2x128_si256(sc16, sc16, 0x11);
      // Unrolled: the eight products of a block straight from registers, the
      // unpacked quants never stored to the stack.
#pragma GCC unroll 2
      for (int h = 0; h < 2; ++h) {
        const __m256i scH = h == 0 ? scLow : scHigh;
        const __m256i l0 = kernLoad(p + 64 * h), l1 = kernLoad(p + 64 * h + 32);
        const __m256i hb = kernLoad(p + 128 + 32 * h);
        __m256i qv[4];
        kernQ6Sets(l0, l1, hb, qv);
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
          const __m256i prod = _mm256_maddubs_epi16(qv[j], kernLoad(a + 128 * h + 32 * j));
          s = _mm256_add_epi32(s, _mm256_madd_epi16(prod, _mm256_shuffle_epi8(scH, pick[j])));
        }
      }
      v[r] = s;
    }
    const __m256i isum = kernTotals8(v);
    // d is the high half of the word at byte 206.
    const __m256 d = kernHalves8(blk + 208, rowBytes);
    acc = _mm256_add_ps(
        acc, _mm256_mul_ps(_mm256_mul_ps(d, _mm256_set1_ps(q.scales[size_t(ib)])), _mm256_cvtepi32_ps(isum)));
  }
  _mm256_storeu_ps(out, acc);
}

VARNO_AVX2 float dotF32Avx2(const float* a, const float* b, int64_t n) {
  __m256 acc = _mm256_setzero_ps();
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i)));
  alignas(32) float s[8];
  _mm256_store_ps(s, acc);
  const float t23 = s[2] + s[3], t45 = s[4] + s[5], t67 = s[6] + s[7];
  float s0 = s[0];
  for (; i < n; ++i) s0 += a[i] * b[i];
  return t67 + (t45 + (t23 + (s[1] + s0)));
}

#undef VARNO_AVX2

#endif  // VARNO_KERNELS_X86

float dotF32Scalar(const float* a, const float* b, int64_t n) {
  float s[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  int64_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (int k = 0; k < 8; ++k) s[k] += a[i + k] * b[i + k];
  const float t23 = s[2] + s[3], t45 = s[4] + s[5], t67 = s[6] + s[7];
  for (; i < n; ++i) s[0] += a[i] * b[i];
  return t67 + (t45 + (t23 + (s[1] + s[0])));
}

KernelLevel kernDetect() {
#if VARNO_KERNELS_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && detail::cpuHasF16c()) {
    return detail::haveAvx512Kernels() ? KernelLevel::klAvx512 : KernelLevel::klAvx2;
  }
#endif
  return KernelLevel::klScalar;
}

const KernelLevel kernBest = kernDetect();
std::atomic<KernelLevel> kernCurrent{kernBest};

// The AVX2 code runs at the AVX-512 level too, wherever no wider kernel
// exists.
inline bool kernUseAvx2() {
#if VARNO_KERNELS_X86
  return kernCurrent.load(std::memory_order_relaxed) >= KernelLevel::klAvx2;
#else
  return false;
#endif
}

inline bool kernUseAvx512() {
#if VARNO_KERNELS_X86
  return kernCurrent.load(std::memory_order_relaxed) == KernelLevel::klAvx512;
#else
  return false;
#endif
}

}  // namespace

KernelLevel bestKernelLevel() { return kernBest; }
KernelLevel kernelLevel() { return kernCurrent.load(); }
KernelLevel setKernelLevel(KernelLevel level) {
  if (uint8_t(level) > uint8_t(kernBest)) level = kernBest;
  kernCurrent.store(level);
  return level;
}

int actBlockLen(GgmlType t) {
  switch (t) {
    case GgmlType::gtQ4_0:
    case GgmlType::gtQ8_0: return 32;
    case GgmlType::gtQ4_K:
    case GgmlType::gtQ5_K:
    case GgmlType::gtQ6_K: return 256;
    default: return 0;
  }
}

void prepareQuantAct(int64_t n, int blockLen, QuantAct& q) {
  q.blockLen = blockLen;
  const int64_t nb = blockLen > 0 && n > 0 ? n / blockLen : 0;
  q.scales.resize(size_t(nb));
  q.qs.resize(size_t(n > 0 ? n : 0));
  if (blockLen == 256) q.sums.resize(size_t(n > 0 ? n / 16 : 0));
}

void quantizeActBlocks(const float* x, int64_t b0, int64_t b1, QuantAct& q) {
  const int blockLen = q.blockLen;
  if (b1 <= b0) return;
#if VARNO_KERNELS_X86
  if (kernUseAvx512() && (blockLen == 32 || blockLen == 256)) {
    detail::quantizeBlocks512(x + b0 * blockLen, b1 - b0, blockLen, q.scales.data() + b0, q.qs.data() + b0 * blockLen,
                              blockLen == 256 ? q.sums.data() + b0 * 16 : nullptr);
    return;
  }
#endif
  for (int64_t i = b0; i < b1; ++i) {
    const float* xb = x + i * blockLen;
    int8_t* qb = q.qs.data() + i * blockLen;
    float amax = 0.0f;
    for (int j = 0; j < blockLen; ++j) {
      const float a = std::fabs(xb[j]);
      if (a > amax) amax = a;  // false for NaN
    }
    const float d = amax / 127.0f;
    const float id = d > 0.0f ? 1.0f / d : 0.0f;
    q.scales[size_t(i)] = d;
    for (int j = 0; j < blockLen; ++j) {
      const float v = xb[j] * id;
      int64_t r = 0;
      if (v == v) {
        const double dv = double(v);
        r = dv >= 0.0 ? int64_t(std::trunc(dv + 0.5)) : -int64_t(std::trunc(0.5 - dv));
      }
      qb[j] = int8_t(uint8_t(r & 0xFF));
    }
    if (blockLen == 256) {
      for (int k = 0; k < 16; ++k) {
        int32_t s = 0;
        for (int j = 0; j < 16; ++j) s += qb[16 * k + j];
        q.sums[size_t(i * 16 + k)] = s;
      }
    }
  }
}

void quantizeAct(const float* x, int64_t n, int blockLen, QuantAct& q) {
  prepareQuantAct(n, blockLen, q);
  quantizeActBlocks(x, 0, int64_t(q.scales.size()), q);
}

float dotQ4_0i(const uint8_t* row, const QuantAct& q, int64_t off, int64_t n) {
  if (n < 32) return 0.0f;
  const int64_t ib0 = off / 32, nb = n / 32;
#if VARNO_KERNELS_X86
  if (kernUseAvx2()) return rowQ32Avx2<false>(row, q, ib0, nb);
#endif
  float acc = 0.0f;
  for (int64_t b = 0; b < nb; ++b) {
    const uint8_t* blk = row + 18 * b;
    const int32_t isum = sumQ4_0Scalar(blk + 2, q.qs.data() + (ib0 + b) * 32);
    acc = kernAddPlain(acc, kernF16(blk), q.scales[size_t(ib0 + b)], isum);
  }
  return acc;
}

float dotQ8_0i(const uint8_t* row, const QuantAct& q, int64_t off, int64_t n) {
  if (n < 32) return 0.0f;
  const int64_t ib0 = off / 32, nb = n / 32;
#if VARNO_KERNELS_X86
  if (kernUseAvx2()) return rowQ32Avx2<true>(row, q, ib0, nb);
#endif
  float acc = 0.0f;
  for (int64_t b = 0; b < nb; ++b) {
    const uint8_t* blk = row + 34 * b;
    const int32_t isum = sumQ8_0Scalar(reinterpret_cast<const int8_t*>(blk + 2), q.qs.data() + (ib0 + b) * 32);
    acc = kernAddPlain(acc, kernF16(blk), q.scales[size_t(ib0 + b)], isum);
  }
  return acc;
}

namespace {

// Q4_K and Q5_K share everything but the fifth bit.
float dotQ45K(const uint8_t* row, const QuantAct& q, int64_t off, int64_t n, bool five) {
  if (n < 256) return 0.0f;
  const int64_t ib0 = off / 256, nb = n / 256;
  const int64_t blockBytes = five ? 176 : 144;
  const bool avx2 = kernUseAvx2();
  float acc = 0.0f;
  for (int64_t b = 0; b < nb; ++b) {
    const uint8_t* blk = row + blockBytes * b;
    const uint8_t* scales = blk + 4;
    const uint8_t* qh = five ? blk + 16 : nullptr;
    const uint8_t* qs = five ? blk + 48 : blk + 16;
    const int64_t ib = ib0 + b;
    const int8_t* a = q.qs.data() + ib * 256;
    const int32_t* S = q.sums.data() + ib * 16;
    int32_t runs[8];
#if VARNO_KERNELS_X86
    if (avx2)
      runsQ45Avx2(qs, qh, a, runs);
    else
      runsQ45Scalar(qs, qh, a, runs);
#else
    (void)avx2;
    runsQ45Scalar(qs, qh, a, runs);
#endif
    int32_t isum = 0, summs = 0;
    for (int k = 0; k < 4; ++k) {
      uint8_t sc1, m1, sc2, m2;
      getScaleMinK4(2 * k, scales, sc1, m1);
      getScaleMinK4(2 * k + 1, scales, sc2, m2);
      isum += sc1 * runs[2 * k] + sc2 * runs[2 * k + 1];
      summs += m1 * (S[4 * k] + S[4 * k + 1]) + m2 * (S[4 * k + 2] + S[4 * k + 3]);
    }
    acc = kernAddK(acc, kernF16(blk), kernF16(blk + 2), q.scales[size_t(ib)], isum, summs);
  }
  return acc;
}

}  // namespace

float dotQ4K(const uint8_t* row, const QuantAct& q, int64_t off, int64_t n) { return dotQ45K(row, q, off, n, false); }
float dotQ5K(const uint8_t* row, const QuantAct& q, int64_t off, int64_t n) { return dotQ45K(row, q, off, n, true); }

float dotQ6K(const uint8_t* row, const QuantAct& q, int64_t off, int64_t n) {
  if (n < 256) return 0.0f;
  const int64_t ib0 = off / 256, nb = n / 256;
  const bool avx2 = kernUseAvx2();
  float acc = 0.0f;
  for (int64_t b = 0; b < nb; ++b) {
    const uint8_t* blk = row + 210 * b;
    const auto* sc = reinterpret_cast<const int8_t*>(blk + 192);
    const int64_t ib = ib0 + b;
    const int8_t* a = q.qs.data() + ib * 256;
    int32_t groups[16];
#if VARNO_KERNELS_X86
    if (avx2 && q.sums.size() >= size_t(ib * 16 + 16))
      groupsQ6Avx2(blk, a, q.sums.data() + ib * 16, groups);
    else
      groupsQ6Scalar(blk, a, groups);
#else
    (void)avx2;
    groupsQ6Scalar(blk, a, groups);
#endif
    int32_t isum = 0;
    for (int g = 0; g < 16; ++g) isum += sc[g] * groups[g];
    acc = kernAddPlain(acc, kernF16(blk + 208), q.scales[size_t(ib)], isum);
  }
  return acc;
}

float dotRowAct(GgmlType t, const void* row, const QuantAct& q, int64_t off, int64_t n) {
  const auto* r = static_cast<const uint8_t*>(row);
  switch (t) {
    case GgmlType::gtQ4_0: return dotQ4_0i(r, q, off, n);
    case GgmlType::gtQ8_0: return dotQ8_0i(r, q, off, n);
    case GgmlType::gtQ4_K: return dotQ4K(r, q, off, n);
    case GgmlType::gtQ5_K: return dotQ5K(r, q, off, n);
    case GgmlType::gtQ6_K: return dotQ6K(r, q, off, n);
    default: return 0.0f;
  }
}

void dotRowsAct(GgmlType t, const uint8_t* rows, int64_t rowBytes, int64_t nRows, const QuantAct& q, int64_t off,
                int64_t n, float* out, bool rowsInCache) {
  int64_t r = 0;
#if VARNO_KERNELS_X86
  const int bl = actBlockLen(t);
  // The gathers address eight (sixteen) rows with 32-bit offsets; Q5_K
  // has no multi-row kernel.
  const bool rows8 = kernUseAvx2() && bl > 0 && n >= bl && rowBytes > 0 && rowBytes <= (int64_t(1) << 27) &&
                     t != GgmlType::gtQ5_K && (bl == 32 || q.sums.size() >= size_t((off + n) / 16));
  if (rows8) {
    const int64_t ib0 = off / bl, nb = n / bl;
    // Sixteen rows at a time need half the arithmetic per row of the
    // eight-row code. Streaming from memory, sixteen concurrent rows were
    // slower for Q8_0, Q4_K and Q6_K on one thread (more streams than the
    // prefetchers follow, and those kernels wait on memory anyway): they
    // go sixteen at a time only on rows already in cache. Q4_0 is bound by
    // its arithmetic either way.
    const bool wide = kernUseAvx512() && nRows >= 16 && (rowsInCache || t == GgmlType::gtQ4_0);
    const int64_t group = wide ? 16 : 8;
    // The groups that no earlier group asks for, before the first starts.
    if (nRows >= 2 * group) {
      const int64_t first = std::min(nRows, group * (1 + detail::sweepGroupsAhead(rowBytes))) * rowBytes;
      detail::prefetchLines(rows + group * rowBytes, first - group * rowBytes);
    }
    // Per calling thread, grown once: no allocation per product. The
    // offsets of the unsigned weight encodings, per activation block:
    // 8 × Σ a for Q4_0 (both widths), 128 × Σ a for Q8_0 (sixteen rows).
    thread_local std::vector<int32_t> actSums;
    const bool q8 = t == GgmlType::gtQ8_0;
    if ((t == GgmlType::gtQ4_0 && nRows >= 8) || (q8 && wide)) {
      if (actSums.size() < size_t(nb)) actSums.resize(size_t(nb));
      if (wide)
        detail::actBlockSums512(q, ib0, nb, q8 ? 128 : 8, actSums.data());
      else
        actSums8Avx2(q, ib0, nb, actSums.data());
    }
    const uint8_t* end = rows + nRows * rowBytes;
    if (wide) {
      for (; r + 16 <= nRows; r += 16) {
        const uint8_t* base = rows + r * rowBytes;
        if (t == GgmlType::gtQ4_0)
          detail::rows16Q4_0Avx512(base, rowBytes, q, ib0, nb, actSums.data(), end, out + r);
        else if (q8)
          detail::rows16Q8_0Avx512(base, rowBytes, q, ib0, nb, actSums.data(), end, out + r);
        else if (t == GgmlType::gtQ4_K)
          detail::rows16Q4KAvx512(base, rowBytes, q, ib0, nb, end, out + r);
        else
          detail::rows16Q6KAvx512(base, rowBytes, q, ib0, nb, end, out + r);
      }
    }
    for (; r + 8 <= nRows; r += 8) {
      const uint8_t* base = rows + r * rowBytes;
      if (t == GgmlType::gtQ4_0)
        rows8Q32Avx2<false>(base, rowBytes, q, ib0, nb, actSums.data(), end, out + r);
      else if (q8)
        rows8Q32Avx2<true>(base, rowBytes, q, ib0, nb, nullptr, end, out + r);
      else if (t == GgmlType::gtQ4_K)
        rows8Q4KAvx2(base, rowBytes, q, ib0, nb, end, out + r);
      else
        rows8Q6KAvx2(base, rowBytes, q, ib0, nb, end, out + r);
    }
  }
#endif
  for (; r < nRows; ++r) out[r] = dotRowAct(t, rows + r * rowBytes, q, off, n);
}

namespace {

// The types with an interleaved layout: each row's block is cut into
// fields, 2-byte ones up to pairBytes, 4-byte ones after; the field at
// byte s of row r's block lands at 8 × s + width × r of the eight rows'
// block, so each field's eight copies lie side by side.
struct X8Layout {
  int64_t blockBytes = 0, pairsFrom = 0, pairsTo = 0;
};

X8Layout x8Layout(GgmlType t) {
  switch (t) {
    case GgmlType::gtQ4_0: return {18, 0, 2};       // d; the quants
    case GgmlType::gtQ4_K: return {144, 0, 4};      // d, dmin; the scale words, the quants
    case GgmlType::gtQ6_K: return {210, 208, 210};  // low and high quant bits, scales; d
    default: return {};
  }
}

// f(byte of the row's block, byte of the interleaved block, width) for
// every field of row r: 2-byte fields from pairsFrom to pairsTo, 4-byte
// ones elsewhere.
template <class F>
void forEachX8Field(const X8Layout& l, int r, F f) {
  for (int64_t s = 0; s < l.blockBytes;) {
    const int64_t width = s >= l.pairsFrom && s < l.pairsTo ? 2 : 4;
    f(s, 8 * s + width * r, width);
    s += width;
  }
}

// A field's bytes, with the two widths known to the compiler: a call to
// memmove per field made loading a model several times slower.
inline void copyX8Field(uint8_t* dst, const uint8_t* src, int64_t width) {
  if (width == 2)
    std::memcpy(dst, src, 2);
  else
    std::memcpy(dst, src, 4);
}

}  // namespace

bool interleavableX8(GgmlType t) { return x8Layout(t).blockBytes > 0; }

void interleaveRowsX8(GgmlType t, uint8_t* rows, int64_t rowBytes, int64_t nRows) {
  const X8Layout l = x8Layout(t);
  if (l.blockBytes == 0) return;
  const int64_t nb = rowBytes / l.blockBytes;
  std::vector<uint8_t> plain(size_t(8 * rowBytes));
  for (int64_t g = 0; g + 8 <= nRows; g += 8) {
    uint8_t* group = rows + g * rowBytes;
    // In pieces of 1 KiB: one call for the whole group took the string
    // copy instruction, which ran at a fraction of the speed here (most of
    // a model's load time).
    for (size_t o = 0; o < plain.size(); o += 1024)
      std::memcpy(plain.data() + o, group + o, std::min<size_t>(1024, plain.size() - o));
    for (int64_t b = 0; b < nb; ++b) {
      uint8_t* blk = group + 8 * l.blockBytes * b;
      for (int r = 0; r < 8; ++r) {
        const uint8_t* src = plain.data() + r * rowBytes + l.blockBytes * b;
        forEachX8Field(l, r,
                       [&](int64_t from, int64_t to, int64_t width) { copyX8Field(blk + to, src + from, width); });
      }
    }
  }
}

void plainRowX8(GgmlType t, const uint8_t* group, int64_t rowBytes, int r, uint8_t* row) {
  const X8Layout l = x8Layout(t);
  if (l.blockBytes == 0) return;
  const int64_t nb = rowBytes / l.blockBytes;
  for (int64_t b = 0; b < nb; ++b) {
    const uint8_t* blk = group + 8 * l.blockBytes * b;
    uint8_t* dst = row + l.blockBytes * b;
    forEachX8Field(l, r, [&](int64_t from, int64_t to, int64_t width) { copyX8Field(dst + from, blk + to, width); });
  }
}

void dotRowsX8(GgmlType t, const uint8_t* rows, int64_t rowBytes, int64_t nRows, const QuantAct& q, int64_t off,
               int64_t n, float* out) {
  const int64_t full = nRows / 8 * 8;
  const int bl = actBlockLen(t);
  int64_t r = 0;
#if VARNO_KERNELS_X86
  if (kernUseAvx2() && interleavableX8(t) && n >= bl && full > 0) {
    const int64_t ib0 = off / bl, nb = n / bl;
    const uint8_t* end = rows + nRows * rowBytes;
    const bool vnni = kernUseAvx512();
    // The kernels ask for their stream kX8Ahead bytes in front of the block
    // they work on, so the first window of the span would come in as
    // misses, one block at a time: asked for here, before the activations'
    // sums. One token's jobs hand the workers spans of a few units of rows
    // at their ends, each such a start. Tokens alternated in one process
    // with and without it: four threads, Q4_0 +1.4 to +2.2 % (median 1.7),
    // Q4_K -1.1 to +1.9 % (median 1.1); one thread -0.6 to +0.8 %.
    detail::prefetchLines(rows, std::min<int64_t>(detail::kX8Ahead, end - rows));
    if (t == GgmlType::gtQ4_0) {
      thread_local std::vector<int32_t> actSums;
      if (actSums.size() < size_t(nb)) actSums.resize(size_t(nb));
      actSums8Avx2(q, ib0, nb, actSums.data());
      for (; r < full; r += 8) {
        if (vnni)
          detail::rows8Q4_0x8Avx512(rows + r * rowBytes, q, ib0, nb, actSums.data(), end, out + r);
        else
          rows8Q4_0x8Avx2(rows + r * rowBytes, q, ib0, nb, actSums.data(), end, out + r);
      }
    } else if (q.sums.size() >= size_t((off + n) / 16)) {
      for (; r < full; r += 8) {
        if (t == GgmlType::gtQ4_K && vnni)
          detail::rows8Q4Kx8Avx512(rows + r * rowBytes, q, ib0, nb, end, out + r);
        else if (t == GgmlType::gtQ4_K)
          rows8Q4Kx8Avx2(rows + r * rowBytes, q, ib0, nb, end, out + r);
        else if (vnni)
          detail::rows8Q6Kx8Avx512(rows + r * rowBytes, q, ib0, nb, end, out + r);
        else
          rows8Q6Kx8Avx2(rows + r * rowBytes, q, ib0, nb, end, out + r);
      }
    }
  }
#endif
  // Without the vector kernel, each row is put back in the file's layout
  // for the one-row kernel.
  thread_local std::vector<uint8_t> plain;
  if (plain.size() < size_t(rowBytes)) plain.resize(size_t(rowBytes));
  for (; r < full; ++r) {
    plainRowX8(t, rows + (r & ~int64_t(7)) * rowBytes, rowBytes, int(r & 7), plain.data());
    out[r] = dotRowAct(t, plain.data(), q, off, n);
  }
  for (; r < nRows; ++r) out[r] = dotRowAct(t, rows + r * rowBytes, q, off, n);
}

void dotRowsX8Batch(GgmlType t, const uint8_t* rows, int64_t rowBytes, int64_t nRows, const QuantAct& q,
                    int64_t nTokens, int64_t n, float* out, int64_t outStride) {
  if (nRows <= 0 || nTokens <= 0) return;
  const int64_t full = nRows / 8 * 8;
  const int bl = actBlockLen(t);
  int64_t r = 0;
#if VARNO_KERNELS_X86
  // With AVX-512 the one-token kernels stay (batches there take the tile
  // kernels of kernels_tiles); the token tiles are the AVX2 code's.
  if (kernUseAvx2() && !kernUseAvx512() && interleavableX8(t) && n >= bl && n % bl == 0 && full > 0 &&
      q.qs.size() >= size_t(nTokens * n) && (t == GgmlType::gtQ4_0 || q.sums.size() >= size_t(nTokens * n / 16))) {
    const int64_t nb = n / bl;
    const uint8_t* end = rows + nRows * rowBytes;
    detail::prefetchLines(rows, std::min<int64_t>(detail::kX8Ahead, end - rows));
    const int64_t tile = t == GgmlType::gtQ4_0 ? kX8TokensQ4_0 : t == GgmlType::gtQ4_K ? kX8TokensQ4K : kX8TokensQ6K;
    thread_local std::vector<int32_t> offs;
    if (t == GgmlType::gtQ4_0 && offs.size() < size_t(tile * nb)) offs.resize(size_t(tile * nb));
    // Rows a chunk at a time, so that they stay in the second-level cache
    // while every tile of tokens passes over them; a tile's activations
    // stay in the first-level one while the chunk's groups pass.
    const int64_t chunk = std::max<int64_t>(8, (kX8ChunkBytes / (8 * rowBytes)) * 8);
    for (int64_t r0 = 0; r0 < full; r0 += chunk) {
      const int64_t r1 = std::min(full, r0 + chunk);
      for (int64_t t0 = 0; t0 < nTokens; t0 += tile) {
        const int64_t tt = std::min(tile, nTokens - t0), ib0 = t0 * nb;
        float* o = out + t0 * outStride;
        if (t == GgmlType::gtQ4_0) {
          for (int64_t k = 0; k < tt; ++k) actSums8Avx2(q, ib0 + k * nb, nb, offs.data() + k * nb);
          for (int64_t g = r0; g < r1; g += 8)
            kToks8Q4_0[size_t(tt - 1)](rows + g * rowBytes, q, ib0, nb, nb, offs.data(), end, o + g, outStride);
        } else {
          const Toks8KFn fn = t == GgmlType::gtQ4_K ? kToks8Q4K[size_t(tt - 1)] : kToks8Q6K[size_t(tt - 1)];
          for (int64_t g = r0; g < r1; g += 8) fn(rows + g * rowBytes, q, ib0, nb, nb, end, o + g, outStride);
        }
      }
    }
    r = full;
  }
#endif
  // Elsewhere, and for the rows after the last full group, token by token.
  if (r < nRows)
    for (int64_t k = 0; k < nTokens; ++k)
      dotRowsX8(t, rows + r * rowBytes, rowBytes, nRows - r, q, k * n, n, out + k * outStride + r);
}

float dotF32(const float* a, const float* b, int64_t n) {
#if VARNO_KERNELS_X86
  if (kernUseAvx2()) return dotF32Avx2(a, b, n);
#endif
  return dotF32Scalar(a, b, n);
}

RowsReadOnce::RowsReadOnce() : outer_(detail::tRowsReadOnce) { detail::tRowsReadOnce = true; }
RowsReadOnce::~RowsReadOnce() { detail::tRowsReadOnce = outer_; }

}  // namespace varno::llm
