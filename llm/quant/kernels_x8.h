// Pieces shared by the AVX2 and the AVX-512 kernels over rows laid out
// eight by eight (interleaveRowsX8). Internal to the kernels module.
//
// In that layout a 32-byte vector holds four bytes of row r in its 32-bit
// lane r, so every piece below works on eight lanes, one per row.
#pragma once

#include <algorithm>
#include <cstdint>

#include "llm/quant/prefetch_sweep.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

namespace varno::llm::detail {

#define VARNO_X8_AVX2 __attribute__((target("avx2,f16c")))

// How far ahead of its block an interleaved kernel asks for its stream.
// For Q4_0 (144-byte groups of blocks), at 512 bytes the first load of
// each block still waited on memory and 2 to 4 KiB measured alike; Q4_K
// (1,152 bytes) went 6 % faster on one thread at 4 KiB than at 2. On a
// host shared with other tenants, whose memory answers later than an idle
// one's, 6 KiB beat 4 by 1.3 to 5.7 % on one thread; on four, by a median
// of 0.9 % on Q4_0 and 0.2 % on Q4_K (tokens alternated between the two in
// one process). 8 KiB measured like 4 on four threads; 12 KiB fell back on
// one.
constexpr int64_t kX8Ahead = 6144;

// One stream: a short look-ahead keeps it ahead of the loads across the
// page boundaries where the hardware prefetcher stops.
inline void x8Prefetch(const uint8_t* blk, int64_t blockBytes, const uint8_t* end) {
  if (const uint8_t* ahead = blk + kX8Ahead; ahead < end)
    prefetchLines(ahead, std::min<int64_t>(blockBytes, end - ahead));
}

// The eight binary16 values at p (one per row), converted exactly.
VARNO_X8_AVX2 inline __m256 x8Halves(const uint8_t* p) {
  return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// acc + (d × da) × isum in every lane: the one-row kernels' epilogue of
// Q4_0 and Q6_K.
VARNO_X8_AVX2 inline __m256 x8AddPlain(__m256 acc, __m256 d, float da, __m256i isum) {
  return _mm256_add_ps(acc, _mm256_mul_ps(_mm256_mul_ps(d, _mm256_set1_ps(da)), _mm256_cvtepi32_ps(isum)));
}

// The scales and mins of a Q4_K block of eight rows (getScaleMinK4 on the
// three scale words of every row at once): lane r of lo holds row r's
// scales 0..3 (of hi, 4..7), one per byte; mins likewise.
struct X8ScalesQ4K {
  __m256i scLo, scHi, mLo, mHi;
};

VARNO_X8_AVX2 inline X8ScalesQ4K x8ScalesQ4K(const uint8_t* blk) {
  const __m256i m4 = _mm256_set1_epi8(0x0F), m6 = _mm256_set1_epi8(0x3F), m2 = _mm256_set1_epi8(3);
  const auto* w = reinterpret_cast<const __m256i*>(blk + 32);
  const __m256i u0 = _mm256_loadu_si256(w), u1 = _mm256_loadu_si256(w + 1), u2 = _mm256_loadu_si256(w + 2);
  X8ScalesQ4K s;
  s.scLo = _mm256_and_si256(u0, m6);
  s.mLo = _mm256_and_si256(u1, m6);
  s.scHi =
      _mm256_or_si256(_mm256_and_si256(u2, m4), _mm256_slli_epi16(_mm256_and_si256(_mm256_srli_epi16(u0, 6), m2), 4));
  s.mHi = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(u2, 4), m4),
                          _mm256_slli_epi16(_mm256_and_si256(_mm256_srli_epi16(u1, 6), m2), 4));
  return s;
}

// The activations' sums over runs j and k of 32 (at most 32 × 128 in
// magnitude: 16-bit values) in the low and high half of every 32-bit lane,
// from their sums over runs of 16.
VARNO_X8_AVX2 inline __m256i x8RunSumPair(const int32_t* S, int j, int k) {
  const auto run = [S](int i) { return uint32_t(uint16_t(S[2 * i] + S[2 * i + 1])); };
  return _mm256_set1_epi32(int32_t(run(j) | (run(k) << 16)));
}

// Σ m_j × (the activations' sum over run j) for every row: even and odd
// mins as 16-bit pairs against the matching pairs of run sums (S: the
// block's sixteen sums over runs of 16).
VARNO_X8_AVX2 inline __m256i x8SummsQ4K(const X8ScalesQ4K& s, const int32_t* S) {
  const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
  __m256i summs = _mm256_madd_epi16(_mm256_and_si256(s.mLo, lowBytes), x8RunSumPair(S, 0, 2));
  summs = _mm256_add_epi32(summs, _mm256_madd_epi16(_mm256_srli_epi16(s.mLo, 8), x8RunSumPair(S, 1, 3)));
  summs = _mm256_add_epi32(summs, _mm256_madd_epi16(_mm256_and_si256(s.mHi, lowBytes), x8RunSumPair(S, 4, 6)));
  return _mm256_add_epi32(summs, _mm256_madd_epi16(_mm256_srli_epi16(s.mHi, 8), x8RunSumPair(S, 5, 7)));
}

// acc + (d × isum − dmin × summs) × da in every lane: the epilogue of
// Q4_K, with d and dmin already read (a tile of tokens reads them once).
VARNO_X8_AVX2 inline __m256 x8AddQ4K(__m256 acc, __m256 d, __m256 dmin, float da, __m256i isum, __m256i summs) {
  const __m256 t =
      _mm256_sub_ps(_mm256_mul_ps(d, _mm256_cvtepi32_ps(isum)), _mm256_mul_ps(dmin, _mm256_cvtepi32_ps(summs)));
  return _mm256_add_ps(acc, _mm256_mul_ps(t, _mm256_set1_ps(da)));
}

// The same, d and dmin read from the block's first 32 bytes: the one-row
// kernel's epilogue.
VARNO_X8_AVX2 inline __m256 x8AddQ4K(__m256 acc, const uint8_t* blk, float da, __m256i isum, __m256i summs) {
  return x8AddQ4K(acc, x8Halves(blk), x8Halves(blk + 16), da, isum, summs);
}

// −32 × Σ sc_g × S_g for every row of a Q6_K block (scales: its four
// vectors of scale bytes; S: the activations' sixteen group sums): the
// offset of the unsigned six-bit quants. Even and odd scale bytes of each
// word sign-extended against the matching pairs of group sums.
VARNO_X8_AVX2 inline __m256i x8OffsetQ6K(const uint8_t* scales, const int32_t* S) {
  __m256i offset = _mm256_setzero_si256();
  for (int u = 0; u < 4; ++u) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(scales + 32 * u));
    const __m256i even = _mm256_srai_epi16(_mm256_slli_epi16(w, 8), 8), odd = _mm256_srai_epi16(w, 8);
    const int g = 4 * u;
    const __m256i sEven = _mm256_set1_epi32(int32_t(uint32_t(uint16_t(S[g])) | (uint32_t(uint16_t(S[g + 2])) << 16)));
    const __m256i sOdd =
        _mm256_set1_epi32(int32_t(uint32_t(uint16_t(S[g + 1])) | (uint32_t(uint16_t(S[g + 3])) << 16)));
    offset = _mm256_add_epi32(offset, _mm256_madd_epi16(even, sEven));
    offset = _mm256_add_epi32(offset, _mm256_madd_epi16(odd, sOdd));
  }
  return _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_slli_epi32(offset, 5));
}

#undef VARNO_X8_AVX2

}  // namespace varno::llm::detail

#endif
