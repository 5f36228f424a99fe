// The kernels over rows laid out eight by eight (interleaveRowsX8) with
// AVX-512 VNNI: see kernels_avx512.h.
//
// A 64-byte load takes two of the layout's 32-byte vectors: lane r and lane
// r + 8 both belong to row r, holding four bytes each of different
// elements. vpdpbusd multiplies them with the activations those elements
// pair with (vpermd spreads two activation words over the two halves) and
// adds the four products into the lane in 32 bits, exactly and without
// saturation: half the multiplies of the AVX2 code and none of its 16-bit
// adds. The two halves are added once per block, which leaves one lane per
// row, and the float epilogue shared with the AVX2 kernels (kernels_x8.h)
// then runs the one-row kernel's float32 operations in every lane.
#include "llm/quant/kernels_avx512.h"
#include "llm/quant/kernels_x8.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

// GCC 12 takes the AVX-512 headers' deliberately undefined operands
// (_mm512_undefined_*) for uninitialised reads.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"

namespace varno::llm::detail {

namespace {

#define VARNO_X8_512 __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vnni,avx2,f16c")))

VARNO_X8_512 inline __m512i x5Load(const void* p) { return _mm512_loadu_si512(p); }

// The permutation that puts 32-bit word i of a vector in lanes 0..7 and
// word j in lanes 8..15.
VARNO_X8_512 inline __m512i x5WordPair(int i, int j) {
  return _mm512_inserti64x4(_mm512_set1_epi32(i), _mm256_set1_epi32(j), 1);
}

// Lane r plus lane r + 8: one lane per row.
VARNO_X8_512 inline __m256i x5Rows(__m512i s) {
  return _mm256_add_epi32(_mm512_castsi512_si256(s), _mm512_extracti64x4_epi64(s, 1));
}

// Q4_0: a block of eight rows is their eight scales (16 bytes), then four
// vectors of quant bytes; vector k's low nibbles pair with activations
// 4k .. 4k + 3, its high nibbles with 16 + 4k .. 16 + 4k + 3. Unsigned
// nibbles: the sums lack 8 × Σ a.
struct X5Q4_0Words {
  // The activation words of vectors (0, 1) and (2, 3): low nibbles, then
  // high; word w + 8 for the second block of a pair.
  __m512i lo01, lo23, hi01, hi23;
};

VARNO_X8_512 inline X5Q4_0Words x5Q4_0Words(int first) {
  return {x5WordPair(first, first + 1), x5WordPair(first + 2, first + 3), x5WordPair(first + 4, first + 5),
          x5WordPair(first + 6, first + 7)};
}

// One block's sums, lanes r and r + 8 for row r; two chains, so that each
// product waits on the one before it once.
VARNO_X8_512 inline __m512i x5SumsQ4_0(const uint8_t* blk, __m512i a, const X5Q4_0Words& w, __m512i m4) {
  const __m512i w01 = x5Load(blk + 16), w23 = x5Load(blk + 80);
  __m512i s =
      _mm512_dpbusd_epi32(_mm512_setzero_si512(), _mm512_and_si512(w01, m4), _mm512_permutexvar_epi32(w.lo01, a));
  __m512i t = _mm512_dpbusd_epi32(_mm512_setzero_si512(), _mm512_and_si512(_mm512_srli_epi16(w01, 4), m4),
                                  _mm512_permutexvar_epi32(w.hi01, a));
  s = _mm512_dpbusd_epi32(s, _mm512_and_si512(w23, m4), _mm512_permutexvar_epi32(w.lo23, a));
  t = _mm512_dpbusd_epi32(t, _mm512_and_si512(_mm512_srli_epi16(w23, 4), m4), _mm512_permutexvar_epi32(w.hi23, a));
  return _mm512_add_epi32(s, t);
}

}  // namespace

// Two blocks per step, their epilogues side by side in one 512-bit vector
// (block b's rows in lanes 0..7, b + 1's in 8..15) up to the products,
// then added to the accumulator in block order: the epilogue costs as much
// as the products on blocks this small.
VARNO_X8_512 void rows8Q4_0x8Avx512(const uint8_t* group, const QuantAct& q, int64_t ib0, int64_t nb,
                                    const int32_t* actSums8, const uint8_t* end, float* out) {
  const int8_t* act = q.qs.data() + ib0 * 32;
  const float* da = q.scales.data() + ib0;
  const __m512i m4 = _mm512_set1_epi8(0x0F);
  const X5Q4_0Words first = x5Q4_0Words(0), second = x5Q4_0Words(8);
  __m256 acc = _mm256_setzero_ps();
  int64_t b = 0;
  for (; b + 2 <= nb; b += 2) {
    const uint8_t* blk = group + 144 * b;
    x8Prefetch(blk, 288, end);
    const __m512i a = x5Load(act + 32 * b);
    const __m512i s0 = x5SumsQ4_0(blk, a, first, m4), s1 = x5SumsQ4_0(blk + 144, a, second, m4);
    const __m512i both = _mm512_add_epi32(_mm512_shuffle_i64x2(s0, s1, _MM_SHUFFLE(1, 0, 1, 0)),
                                          _mm512_shuffle_i64x2(s0, s1, _MM_SHUFFLE(3, 2, 3, 2)));
    const __m512i offsets = _mm512_inserti64x4(_mm512_set1_epi32(actSums8[b]), _mm256_set1_epi32(actSums8[b + 1]), 1);
    const __m512i isum = _mm512_sub_epi32(both, offsets);
    const __m512 d = _mm512_cvtph_ps(
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(blk + 144), reinterpret_cast<const __m128i*>(blk)));
    const __m512 das = _mm512_insertf32x8(_mm512_set1_ps(da[b]), _mm256_set1_ps(da[b + 1]), 1);
    const __m512 p = _mm512_mul_ps(_mm512_mul_ps(d, das), _mm512_cvtepi32_ps(isum));
    acc = _mm256_add_ps(acc, _mm512_castps512_ps256(p));
    acc = _mm256_add_ps(acc, _mm512_extractf32x8_ps(p, 1));
  }
  if (b < nb) {
    const uint8_t* blk = group + 144 * b;
    const __m512i a = _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(act + 32 * b)));
    const __m256i isum = _mm256_sub_epi32(x5Rows(x5SumsQ4_0(blk, a, first, m4)), _mm256_set1_epi32(actSums8[b]));
    acc = x8AddPlain(acc, x8Halves(blk), da[b], isum);
  }
  _mm256_storeu_ps(out, acc);
}

// Q4_K: a block of eight rows is their d and dmin (32 bytes), their three
// scale words (96 bytes), then thirty-two vectors of quant bytes; vector
// 8k + i's low nibbles pair with activations 64k + 4i .. 64k + 4i + 3 (run
// 2k), its high nibbles with 64k + 32 + 4i .. (run 2k + 1). Each run's sum
// (sixteen products of a nibble and an activation per lane: at most 30,720
// in magnitude, a 16-bit value) is scaled by vpdpwssd against the run's
// scale in the low 16 bits of the row's lanes (the high ones zero).
VARNO_X8_512 void rows8Q4Kx8Avx512(const uint8_t* group, const QuantAct& q, int64_t ib0, int64_t nb, const uint8_t* end,
                                   float* out) {
  const __m512i m4 = _mm512_set1_epi8(0x0F);
  // Pattern j: byte j of each 32-bit lane alone in the lane's low byte,
  // the other three zeroed.
  __m512i scaleOf[4];
  for (int j = 0; j < 4; ++j) {
    alignas(64) uint8_t idx[64];
    for (int i = 0; i < 64; ++i) idx[i] = i % 4 ? 0x80 : uint8_t(i % 16 + j);
    scaleOf[j] = _mm512_load_si512(idx);
  }
  __m512i lo[4], hi[4];
  for (int m = 0; m < 4; ++m) lo[m] = x5WordPair(2 * m, 2 * m + 1), hi[m] = x5WordPair(8 + 2 * m, 9 + 2 * m);
  __m256 acc = _mm256_setzero_ps();
  for (int64_t b = 0; b < nb; ++b) {
    const uint8_t* blk = group + 1152 * b;
    x8Prefetch(blk, 1152, end);
    const int64_t ib = ib0 + b;
    const int8_t* a = q.qs.data() + ib * 256;
    const X8ScalesQ4K sm = x8ScalesQ4K(blk);
    const __m512i scLo = _mm512_broadcast_i64x4(sm.scLo), scHi = _mm512_broadcast_i64x4(sm.scHi);
    __m512i isum = _mm512_setzero_si512();
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      const __m512i ak = x5Load(a + 64 * k);
      __m512i sLo = _mm512_setzero_si512(), sHi = _mm512_setzero_si512();
#pragma GCC unroll 4
      for (int m = 0; m < 4; ++m) {
        const __m512i w = x5Load(blk + 128 + 32 * (8 * k + 2 * m));
        sLo = _mm512_dpbusd_epi32(sLo, _mm512_and_si512(w, m4), _mm512_permutexvar_epi32(lo[m], ak));
        sHi = _mm512_dpbusd_epi32(sHi, _mm512_and_si512(_mm512_srli_epi16(w, 4), m4),
                                  _mm512_permutexvar_epi32(hi[m], ak));
      }
      // Runs 2k and 2k + 1: scales 0..3 in scLo, 4..7 in scHi.
      const __m512i sc = k < 2 ? scLo : scHi;
      isum = _mm512_dpwssd_epi32(isum, sLo, _mm512_shuffle_epi8(sc, scaleOf[(2 * k) % 4]));
      isum = _mm512_dpwssd_epi32(isum, sHi, _mm512_shuffle_epi8(sc, scaleOf[(2 * k + 1) % 4]));
    }
    acc = x8AddQ4K(acc, blk, q.scales[size_t(ib)], x5Rows(isum), x8SummsQ4K(sm, q.sums.data() + ib * 16));
  }
  _mm256_storeu_ps(out, acc);
}

// Q6_K: a block of eight rows is 32 vectors of low quant bits (ql), 16 of
// high bit pairs (qh), four of scale bytes, then the eight d. Vectors
// 16h + i and 16h + 8 + i of ql and 8h + i of qh make four sets of
// six-bit quants (as kernQ6Sets: ql's low nibbles with qh's bits 0-1,
// 2-3, then its high nibbles with bits 4-5, 6-7), set j pairing with
// activations 128h + 32j + 4i .. + 3, of group 8h + 2j (i < 4) or
// 8h + 2j + 1. One vpdpbusd of unsigned quants (0..63) holds four products
// per lane: at most 32,256 in magnitude, a 16-bit value that vpdpwssd then
// scales by the group's scale in the low 16 bits of the row's lanes. The
// offset of 32 is taken off with the activations' group sums.
VARNO_X8_512 void rows8Q6Kx8Avx512(const uint8_t* group, const QuantAct& q, int64_t ib0, int64_t nb, const uint8_t* end,
                                   float* out) {
  const __m512i m4 = _mm512_set1_epi8(0x0F), m30 = _mm512_set1_epi8(0x30);
  // Pattern j: byte j of each 32-bit lane into the high byte of its low
  // 16-bit half, the rest zeroed (an arithmetic shift by 8 of the 16-bit
  // halves then sign-extends it into the low half, the high half zero).
  __m512i scaleOf[4];
  for (int j = 0; j < 4; ++j) {
    alignas(64) uint8_t idx[64];
    for (int i = 0; i < 64; ++i) idx[i] = i % 4 == 1 ? uint8_t(i % 16 - 1 + j) : 0x80;
    scaleOf[j] = _mm512_load_si512(idx);
  }
  // The activation words of vectors i, i + 1 (i even) of set j: words
  // 8 (j % 2) + i and + 1 of the half's 64 bytes j / 2.
  __m512i words[2][4];
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 8; i += 2) words[j][i / 2] = x5WordPair(8 * j + i, 8 * j + i + 1);
  __m256 acc = _mm256_setzero_ps();
  for (int64_t b = 0; b < nb; ++b) {
    const uint8_t* blk = group + 1680 * b;
    x8Prefetch(blk, 1680, end);
    const int64_t ib = ib0 + b;
    const int8_t* a = q.qs.data() + ib * 256;
    const uint8_t* scales = blk + 1536;
    // The scale vectors of the sixteen groups, in both 256-bit halves.
    __m512i sc[16];
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      const __m512i u =
          _mm512_broadcast_i64x4(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(scales + 32 * (g / 4))));
      sc[g] = _mm512_srai_epi16(_mm512_shuffle_epi8(u, scaleOf[g % 4]), 8);
    }
    __m512i isum = _mm512_setzero_si512();
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
      const __m512i a0 = x5Load(a + 128 * h), a1 = x5Load(a + 128 * h + 64);
#pragma GCC unroll 4
      for (int i = 0; i < 8; i += 2) {
        const __m512i l0 = x5Load(blk + 32 * (16 * h + i)), l1 = x5Load(blk + 32 * (16 * h + 8 + i));
        const __m512i hb = x5Load(blk + 1024 + 32 * (8 * h + i));
        // (x & 0x0F) | high bits, those having no bit in the low nibble.
        const __m512i qv[4] = {_mm512_ternarylogic_epi32(l0, m4, _mm512_and_si512(_mm512_slli_epi16(hb, 4), m30), 0xEA),
                               _mm512_ternarylogic_epi32(l1, m4, _mm512_and_si512(_mm512_slli_epi16(hb, 2), m30), 0xEA),
                               _mm512_ternarylogic_epi32(_mm512_srli_epi16(l0, 4), m4, _mm512_and_si512(hb, m30), 0xEA),
                               _mm512_ternarylogic_epi32(_mm512_srli_epi16(l1, 4), m4,
                                                         _mm512_and_si512(_mm512_srli_epi16(hb, 2), m30), 0xEA)};
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
          const __m512i av = _mm512_permutexvar_epi32(words[j % 2][i / 2], j < 2 ? a0 : a1);
          const __m512i p = _mm512_dpbusd_epi32(_mm512_setzero_si512(), qv[j], av);
          isum = _mm512_dpwssd_epi32(isum, p, sc[8 * h + 2 * j + i / 4]);
        }
      }
    }
    const __m256i all = _mm256_add_epi32(x5Rows(isum), x8OffsetQ6K(scales, q.sums.data() + ib * 16));
    acc = x8AddPlain(acc, x8Halves(blk + 1664), q.scales[size_t(ib)], all);
  }
  _mm256_storeu_ps(out, acc);
}

#undef VARNO_X8_512

}  // namespace varno::llm::detail

#pragma GCC diagnostic pop

#else

namespace varno::llm::detail {
void rows8Q4_0x8Avx512(const uint8_t*, const QuantAct&, int64_t, int64_t, const int32_t*, const uint8_t*, float*) {}
void rows8Q4Kx8Avx512(const uint8_t*, const QuantAct&, int64_t, int64_t, const uint8_t*, float*) {}
void rows8Q6Kx8Avx512(const uint8_t*, const QuantAct&, int64_t, int64_t, const uint8_t*, float*) {}
}  // namespace varno::llm::detail

#endif
