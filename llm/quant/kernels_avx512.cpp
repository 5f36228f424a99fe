// Sixteen weight rows at once with AVX-512 VNNI: see kernels_avx512.h.
//
// Shape of every kernel, per step of one or four weight blocks:
// - per row, the block's quants are unpacked to unsigned bytes and
//   multiplied with the activations by vpdpbusd (or vpmaddubsw, then
//   vpdpwssd with the K types' sub-block scales), leaving one vector of
//   32-bit partial sums per row whose lanes add up to the exact integer
//   block sum (integer addition: any order gives the same value);
// - a reduction tree folds the sixteen rows' vectors into one vector whose
//   lane r is row r's block sum (the folds below);
// - the float epilogue runs the scalar kernel's float32 operations lane by
//   lane: the block scales of the sixteen rows come from one gather per
//   K block, or for Q4_0 and Q8_0 from the rows' own loads, and the
//   accumulator adds the block contributions in block order.
// No fused multiply-add: the library is built with -ffp-contract=off.
//
// Offsets: Q4_0's nibbles and Q8_0's bytes as unsigned (w + 128) are
// multiplied as they are; the caller hands 8 × Σ a or 128 × Σ a per
// activation block, taken off the block sum. Q6_K's six-bit quants are
// unsigned too, their offset of 32 taken off with the activations' group
// sums.
#include "llm/quant/kernels_avx512.h"
#include "llm/quant/cpu_features.h"
#include "llm/quant/prefetch_sweep.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include <algorithm>
#include <cstring>

// GCC 12 takes the AVX-512 headers' deliberately undefined operands
// (_mm512_undefined_*) for uninitialised reads.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"

namespace varno::llm::detail {

namespace {

#define VARNO_K512 __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vnni,avx512vbmi,avx2,f16c")))

VARNO_K512 inline __m512i k5Load(const void* p) { return _mm512_loadu_si512(p); }

VARNO_K512 inline __m512i k5RowOffsets(int64_t rowBytes) {
  return _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                            _mm512_set1_epi32(int32_t(rowBytes)));
}

// The 32-bit words at p + offs[r], split into their low and high binary16
// halves, converted exactly (a NaN stays a NaN that the first product
// turns into the scalar code's quiet NaN).
VARNO_K512 inline void k5HalfPairs(const uint8_t* p, __m512i offs, __m512& lo, __m512& hi) {
  const __m512i w = _mm512_i32gather_epi32(offs, p, 1);
  lo = _mm512_cvtph_ps(_mm512_cvtepi32_epi16(w));
  hi = _mm512_cvtph_ps(_mm512_cvtepi32_epi16(_mm512_srli_epi32(w, 16)));
}

VARNO_K512 inline __m512 k5HalvesLo(const uint8_t* p, __m512i offs) {
  return _mm512_cvtph_ps(_mm512_cvtepi32_epi16(_mm512_i32gather_epi32(offs, p, 1)));
}

// ---- the folds of the reduction tree --------------------------------------
// Each takes two vectors of 32-bit partial sums and halves the number of
// lanes each row's sum is spread over (128-bit lanes written L0..L3).

// Rows a and b, each over 16 lanes: lanes 0..7 hold a, 8..15 hold b.
VARNO_K512 inline __m512i k5Fold256(__m512i a, __m512i b) {
  return _mm512_add_epi32(_mm512_shuffle_i64x2(a, b, _MM_SHUFFLE(1, 0, 1, 0)),
                          _mm512_shuffle_i64x2(a, b, _MM_SHUFFLE(3, 2, 3, 2)));
}

// x holds rows (p, q) over 8 lanes each, y rows (r, s): L0..L3 = p, q, r, s.
VARNO_K512 inline __m512i k5Fold128(__m512i x, __m512i y) {
  return _mm512_add_epi32(_mm512_shuffle_i64x2(x, y, _MM_SHUFFLE(2, 0, 2, 0)),
                          _mm512_shuffle_i64x2(x, y, _MM_SHUFFLE(3, 1, 3, 1)));
}

// Within each 128-bit lane, x's and y's four lanes of one row each become
// two lanes of x's row, then two of y's.
VARNO_K512 inline __m512i k5Fold64(__m512i x, __m512i y) {
  return _mm512_add_epi32(_mm512_unpacklo_epi64(x, y), _mm512_unpackhi_epi64(x, y));
}

// Within each 128-bit lane, x and y hold two rows over two lanes each:
// the result holds x's two rows, then y's, one lane each.
VARNO_K512 inline __m512i k5Fold32(__m512i x, __m512i y) {
  const __m512 xf = _mm512_castsi512_ps(x), yf = _mm512_castsi512_ps(y);
  return _mm512_add_epi32(_mm512_castps_si512(_mm512_shuffle_ps(xf, yf, _MM_SHUFFLE(2, 0, 2, 0))),
                          _mm512_castps_si512(_mm512_shuffle_ps(xf, yf, _MM_SHUFFLE(3, 1, 3, 1))));
}

// Sixteen rows whose L_k holds row 4k + i in Z[i] (four lanes each) into
// one lane per row, in row order.
VARNO_K512 inline __m512i k5FoldQuads(const __m512i z[4]) {
  return k5Fold32(k5Fold64(z[0], z[1]), k5Fold64(z[2], z[3]));
}

// Four vectors E[i] whose L_k holds rows 4i .. 4i + 3 of block k, one lane
// each, into F[k] = block k's sixteen rows in row order.
VARNO_K512 inline void k5Transpose128(const __m512i e[4], __m512i f[4]) {
  const __m512i t0 = _mm512_shuffle_i64x2(e[0], e[1], _MM_SHUFFLE(1, 0, 1, 0));
  const __m512i t1 = _mm512_shuffle_i64x2(e[0], e[1], _MM_SHUFFLE(3, 2, 3, 2));
  const __m512i t2 = _mm512_shuffle_i64x2(e[2], e[3], _MM_SHUFFLE(1, 0, 1, 0));
  const __m512i t3 = _mm512_shuffle_i64x2(e[2], e[3], _MM_SHUFFLE(3, 2, 3, 2));
  f[0] = _mm512_shuffle_i64x2(t0, t2, _MM_SHUFFLE(2, 0, 2, 0));
  f[1] = _mm512_shuffle_i64x2(t0, t2, _MM_SHUFFLE(3, 1, 3, 1));
  f[2] = _mm512_shuffle_i64x2(t1, t3, _MM_SHUFFLE(2, 0, 2, 0));
  f[3] = _mm512_shuffle_i64x2(t1, t3, _MM_SHUFFLE(3, 1, 3, 1));
}

// ---- Q4_0 and Q8_0: four blocks per step ------------------------------------

// Byte j of the result is byte 16 (j / 16) + j % 16 of the four blocks'
// quants, read from two loads of a 72-byte span of four Q4_0 blocks: the
// first at its start, the second 8 bytes in.
VARNO_K512 inline __m512i k5Q4_0Gather() {
  alignas(64) uint8_t idx[64];
  for (int j = 0; j < 64; ++j) {
    const int k = j / 16, o = 18 * k + 2 + j % 16;
    idx[j] = uint8_t(k < 3 ? o : 64 + o - 8);
  }
  return _mm512_load_si512(idx);
}

// The epilogue of one block for sixteen rows: acc + (d × da) × isum.
VARNO_K512 inline __m512 k5AddPlain(__m512 acc, __m512 d, float da, __m512i isum) {
  return _mm512_add_ps(acc, _mm512_mul_ps(_mm512_mul_ps(d, _mm512_set1_ps(da)), _mm512_cvtepi32_ps(isum)));
}

// The scales (binary16) of four blocks of sixteen rows, gathered from the
// rows' own loads as they go by: word r of the low (high) 256-bit half of
// a holds row r's d of block b (b + 1), and of b, blocks b + 2 and b + 3.
// A masked byte permutation drops each row's two words in place: cheaper
// than a gather, which is microcoded on some processors.
struct K5Scales {
  __m512i a, b;
};

// Words 0..15 take bytes (lo, lo + 1) of the table, words 16..31 (hi, hi + 1).
VARNO_K512 inline __m512i k5HalfPick(int lo, int hi) {
  alignas(64) uint8_t idx[64];
  for (int w = 0; w < 32; ++w) {
    const int at = w < 16 ? lo : hi;
    idx[2 * w] = uint8_t(at), idx[2 * w + 1] = uint8_t(at + 1);
  }
  return _mm512_load_si512(idx);
}

inline __mmask64 k5RowWords(int r) { return (__mmask64(3) << (2 * r)) | (__mmask64(3) << (32 + 2 * r)); }

// The four chains' words are disjoint: their union by two three-way ORs.
VARNO_K512 inline K5Scales k5MergeScales(const K5Scales sc[4]) {
  return {_mm512_ternarylogic_epi32(_mm512_or_si512(sc[0].a, sc[1].a), sc[2].a, sc[3].a, 0xFE),
          _mm512_ternarylogic_epi32(_mm512_or_si512(sc[0].b, sc[1].b), sc[2].b, sc[3].b, 0xFE)};
}

// The scales of block k (0..3) of the sixteen rows as floats.
VARNO_K512 inline __m512 k5ScalesOf(const K5Scales& s, int k) {
  const __m512i v = k < 2 ? s.a : s.b;
  return _mm512_cvtph_ps(k % 2 == 0 ? _mm512_castsi512_si256(v) : _mm512_extracti64x4_epi64(v, 1));
}

// Byte j of the result: byte at(j) of the 128 bytes of two tables.
template <class At>
VARNO_K512 inline __m512i k5BytePick(At at) {
  alignas(64) uint8_t idx[64];
  for (int j = 0; j < 64; ++j) idx[j] = uint8_t(at(j));
  return _mm512_load_si512(idx);
}

// The row readers of the two 32-element types, for k5Rows16Q32 below. A
// reader gives its block bytes (kBytes), prepares the activations of four
// blocks once per step (acts) and reads one row's four blocks from the span
// at p (row): partial sums whose lane group L_k adds up to block k's
// integer sum before the offset, its block scales merged into sc. Member
// functions carry the target themselves: GCC does not inherit it.

// Q4_0: the four blocks' nibbles from a 72-byte span, low nibbles against
// the blocks' first sixteen activations, high against the last sixteen.
struct K5Q4_0Reader {
  static constexpr int64_t kBytes = 18;
  static constexpr bool kQ8 = false;
  // The first sixteen activations of the four blocks in L0..L3 of lo, their
  // last sixteen in hi.
  struct Acts {
    __m512i lo, hi;
  };
  __m512i gather, m4, pickA, pickB;

  VARNO_K512 Acts acts(const int8_t* a) const {
    const __m512i a0 = k5Load(a), a1 = k5Load(a + 64);
    return {_mm512_shuffle_i64x2(a0, a1, _MM_SHUFFLE(2, 0, 2, 0)),
            _mm512_shuffle_i64x2(a0, a1, _MM_SHUFFLE(3, 1, 3, 1))};
  }
  VARNO_K512 __m512i row(const uint8_t* p, const Acts& a, __mmask64 rowWords, K5Scales& sc) const {
    const __m512i first = k5Load(p);
    sc.a = _mm512_mask_permutexvar_epi8(sc.a, rowWords, pickA, first);
    sc.b = _mm512_mask_permutexvar_epi8(sc.b, rowWords, pickB, first);
    const __m512i qs = _mm512_permutex2var_epi8(first, gather, k5Load(p + 8));
    const __m512i lo = _mm512_and_si512(qs, m4), hi = _mm512_and_si512(_mm512_srli_epi16(qs, 4), m4);
    return _mm512_dpbusd_epi32(_mm512_dpbusd_epi32(_mm512_setzero_si512(), lo, a.lo), hi, a.hi);
  }
};

// Q8_0: four blocks (136 bytes from p), each weight taken as the unsigned
// w + 128; blocks b, b + 1 in one product vector, b + 2, b + 3 in another,
// folded to one 128-bit lane per block.
struct K5Q8_0Reader {
  static constexpr int64_t kBytes = 34;
  static constexpr bool kQ8 = true;
  // The activations of blocks b, b + 1 (a01) and b + 2, b + 3 (a23).
  struct Acts {
    __m512i a01, a23;
  };
  __m512i flip, pick01, pick23, pickA, pickB;

  VARNO_K512 Acts acts(const int8_t* a) const { return {k5Load(a), k5Load(a + 64)}; }
  VARNO_K512 __m512i row(const uint8_t* p, const Acts& a, __mmask64 rowWords, K5Scales& sc) const {
    const __m512i l0 = k5Load(p), l1 = k5Load(p + 64), l2 = k5Load(p + 72);
    sc.a = _mm512_mask_permutexvar_epi8(sc.a, rowWords, pickA, l0);
    sc.b = _mm512_mask_permutexvar_epi8(sc.b, rowWords, pickB, l1);
    const __m512i w01 = _mm512_permutex2var_epi8(l0, pick01, l1);
    const __m512i w23 = _mm512_permutex2var_epi8(l1, pick23, l2);
    const __m512i s01 = _mm512_dpbusd_epi32(_mm512_setzero_si512(), _mm512_xor_si512(w01, flip), a.a01);
    const __m512i s23 = _mm512_dpbusd_epi32(_mm512_setzero_si512(), _mm512_xor_si512(w23, flip), a.a23);
    return k5Fold128(s01, s23);
  }
};

// The integer sums of one 32-element block of sixteen rows, by plain
// loops. Kept out of the AVX-512 functions and never inlined into them:
// GCC 12, allowed VNNI, turns the signed × signed byte loop into vpdpbusd,
// which takes the weights as unsigned.
__attribute__((noinline)) void k5TailSums(bool q8, const uint8_t* blk, int64_t rowBytes, const int8_t* a,
                                          int32_t isum[16]) {
  for (int r = 0; r < 16; ++r) {
    const uint8_t* qs = blk + r * rowBytes + 2;
    int32_t s = 0;
    if (q8) {
      for (int e = 0; e < 32; ++e) s += int32_t(int8_t(qs[e])) * a[e];
    } else {
      for (int j = 0; j < 16; ++j) s += ((qs[j] & 0x0F) - 8) * a[j] + ((qs[j] >> 4) - 8) * a[j + 16];
    }
    isum[r] = s;
  }
}

// Leftover blocks (nb not a multiple of 4) of the 32-element types, one at
// a time (rare, short): the same epilogue.
VARNO_K512 __m512 k5TailQ32(bool q8, const uint8_t* rows, int64_t rowBytes, const QuantAct& q, int64_t ib0, int64_t b,
                            int64_t nb, __m512i offs, __m512 acc) {
  const int64_t bytes = q8 ? 34 : 18;
  for (; b < nb; ++b) {
    alignas(64) int32_t isum[16];
    k5TailSums(q8, rows + bytes * b, rowBytes, q.qs.data() + (ib0 + b) * 32, isum);
    acc = k5AddPlain(acc, k5HalvesLo(rows + bytes * b, offs), q.scales[size_t(ib0 + b)], _mm512_load_si512(isum));
  }
  return acc;
}

}  // namespace

bool haveAvx512Kernels() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx512vnni") && __builtin_cpu_supports("avx512vbmi") && cpuHasF16c();
}

VARNO_K512 void actBlockSums512(const QuantAct& q, int64_t ib0, int64_t nb, int32_t factor, int32_t* out) {
  // Σ a = Σ (a + 128) − 32 × 128, the first as unsigned bytes summed by
  // vpsadbw.
  const __m256i flip = _mm256_set1_epi8(int8_t(0x80));
  for (int64_t b = 0; b < nb; ++b) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q.qs.data() + (ib0 + b) * 32));
    const __m256i s = _mm256_sad_epu8(_mm256_xor_si256(a, flip), _mm256_setzero_si256());
    const __m128i h = _mm_add_epi64(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    const int64_t total = _mm_cvtsi128_si64(h) + _mm_extract_epi64(h, 1) - 32 * 128;
    out[b] = int32_t(total) * factor;
  }
}

// Round half away from zero, exactly as the scalar code's double
// arithmetic: with a = |v|, t = trunc(a) and a − t exact in float32,
// a + 0.5 reaches the next integer exactly when a − t ≥ 0.5. NaN gives 0;
// the low eight bits are kept.
VARNO_K512 inline __m128i k5RoundToInt8(__m512 v) {
  const __m512 signBit = _mm512_castsi512_ps(_mm512_set1_epi32(int32_t(0x80000000u)));
  const __m512 a = _mm512_andnot_ps(signBit, v);
  const __m512 t = _mm512_roundscale_ps(a, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  const __mmask16 up = _mm512_cmp_ps_mask(_mm512_sub_ps(a, t), _mm512_set1_ps(0.5f), _CMP_GE_OQ);
  const __m512 mag = _mm512_mask_add_ps(t, up, t, _mm512_set1_ps(1.0f));
  const __m512 q = _mm512_or_ps(mag, _mm512_and_ps(v, signBit));
  const __mmask16 number = _mm512_cmp_ps_mask(v, v, _CMP_ORD_Q);
  return _mm512_cvtepi32_epi8(_mm512_maskz_cvttps_epi32(number, q));
}

VARNO_K512 void quantizeBlocks512(const float* x, int64_t nb, int blockLen, float* scales, int8_t* qs, int32_t* sums) {
  const __m512 signBit = _mm512_castsi512_ps(_mm512_set1_epi32(int32_t(0x80000000u)));
  const int steps = blockLen / 16;
  for (int64_t i = 0; i < nb; ++i) {
    const float* xb = x + i * blockLen;
    // The largest magnitude; vmaxps keeps its second operand when the
    // first is NaN, so NaN values are passed over as in the scalar loop.
    __m512 amax = _mm512_setzero_ps();
    for (int k = 0; k < steps; ++k) amax = _mm512_max_ps(_mm512_andnot_ps(signBit, _mm512_loadu_ps(xb + 16 * k)), amax);
    const float m = _mm512_reduce_max_ps(amax);
    const float d = m / 127.0f;
    const float id = d > 0.0f ? 1.0f / d : 0.0f;
    scales[i] = d;
    const __m512 idv = _mm512_set1_ps(id);
    for (int k = 0; k < steps; ++k) {
      const __m128i q = k5RoundToInt8(_mm512_mul_ps(_mm512_loadu_ps(xb + 16 * k), idv));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(qs + i * blockLen + 16 * k), q);
      // The run sums of sixteen int8 values (blockLen 256 only).
      if (sums) sums[i * 16 + k] = _mm512_reduce_add_epi32(_mm512_cvtepi8_epi32(q));
    }
  }
}

namespace {

// The walk shared by Q4_0 and Q8_0, four blocks per step: each row's four
// blocks by the reader, the rows' partial sums folded to one lane per row
// and transposed into one vector per block, the offsets (actSums: 8 × Σ a
// or 128 × Σ a per block) taken off, and acc + (d × da) × isum block by
// block in order; leftover blocks one at a time.
template <class Reader>
VARNO_K512 inline void k5Rows16Q32(const Reader& rd, const uint8_t* rows, int64_t rowBytes, const QuantAct& q,
                                   int64_t ib0, int64_t nb, const int32_t* actSums, const uint8_t* end, float* out) {
  const int8_t* act = q.qs.data() + ib0 * 32;
  const float* da = q.scales.data() + ib0;
  const __m512i offs = k5RowOffsets(rowBytes);
  __m512 acc = _mm512_setzero_ps();
  int64_t b = 0;
  PrefetchSweep ahead(rows, 16, rowBytes, 4, nb, end);
  for (; b + 4 <= nb; b += 4) {
    ahead.next();
    const typename Reader::Acts a = rd.acts(act + 32 * b);
    const uint8_t* span = rows + Reader::kBytes * b;
    // Four chains of masked merges (rows r mod 4), not one of sixteen.
    K5Scales sc[4];
    for (K5Scales& x : sc) x = K5Scales{_mm512_setzero_si512(), _mm512_setzero_si512()};
#define K5_ROW(r) rd.row(span + (r)*rowBytes, a, k5RowWords(r), sc[(r) % 4])
    __m512i e[4], f[4];
    for (int i = 0; i < 4; ++i)
      e[i] = k5Fold32(k5Fold64(K5_ROW(4 * i), K5_ROW(4 * i + 1)), k5Fold64(K5_ROW(4 * i + 2), K5_ROW(4 * i + 3)));
#undef K5_ROW
    k5Transpose128(e, f);
    const K5Scales all = k5MergeScales(sc);
    for (int k = 0; k < 4; ++k) {
      const __m512i isum = _mm512_sub_epi32(f[k], _mm512_set1_epi32(actSums[b + k]));
      acc = k5AddPlain(acc, k5ScalesOf(all, k), da[b + k], isum);
    }
  }
  acc = k5TailQ32(Reader::kQ8, rows, rowBytes, q, ib0, b, nb, offs, acc);
  _mm512_storeu_ps(out, acc);
}

}  // namespace

VARNO_K512 void rows16Q4_0Avx512(const uint8_t* rows, int64_t rowBytes, const QuantAct& q, int64_t ib0, int64_t nb,
                                 const int32_t* actSums8, const uint8_t* end, float* out) {
  const K5Q4_0Reader rd{k5Q4_0Gather(), _mm512_set1_epi8(0x0F), k5HalfPick(0, 18), k5HalfPick(36, 54)};
  k5Rows16Q32(rd, rows, rowBytes, q, ib0, nb, actSums8, end, out);
}

VARNO_K512 void rows16Q8_0Avx512(const uint8_t* rows, int64_t rowBytes, const QuantAct& q, int64_t ib0, int64_t nb,
                                 const int32_t* actSums128, const uint8_t* end, float* out) {
  // The quants of four blocks (bytes 2..33, 36..67, 70..101 and 104..135
  // of their span) from loads at 0, 64 and 72: blocks b, b + 1 from the
  // first two, b + 2, b + 3 from the last two.
  const K5Q8_0Reader rd{_mm512_set1_epi8(int8_t(0x80)), k5BytePick([](int j) { return j < 32 ? 2 + j : 36 + j - 32; }),
                        k5BytePick([](int j) { return j < 32 ? 6 + j : 64 + 32 + j - 32; }), k5HalfPick(0, 34),
                        k5HalfPick(4, 38)};
  k5Rows16Q32(rd, rows, rowBytes, q, ib0, nb, actSums128, end, out);
}

namespace {

// Scales and mins of a Q4_K block as bytes: sc[0..7] in the low word,
// m[0..7] in the high one (getScaleMinK4 for every j).
inline __m128i k5ScaleMinK4(const uint8_t* s) {
  uint32_t u0, u1, u2;
  std::memcpy(&u0, s, 4);
  std::memcpy(&u1, s + 4, 4);
  std::memcpy(&u2, s + 8, 4);
  const uint32_t sLo = u0 & 0x3F3F3F3Fu, mLo = u1 & 0x3F3F3F3Fu;
  const uint32_t sHi = (u2 & 0x0F0F0F0Fu) | (((u0 >> 6) & 0x03030303u) << 4);
  const uint32_t mHi = ((u2 >> 4) & 0x0F0F0F0Fu) | (((u1 >> 6) & 0x03030303u) << 4);
  return _mm_set_epi64x(int64_t(uint64_t(mLo) | (uint64_t(mHi) << 32)), int64_t(uint64_t(sLo) | (uint64_t(sHi) << 32)));
}

// Byte indices that spread bytes into the low halves of 16-bit words (the
// high halves are zeroed by the mask kWordLow): word w takes byte pick(w).
template <class Pick>
VARNO_K512 inline __m512i k5WordIndex(Pick pick) {
  alignas(64) uint8_t idx[64];
  for (int w = 0; w < 32; ++w) idx[2 * w] = uint8_t(pick(w)), idx[2 * w + 1] = 0;
  return _mm512_load_si512(idx);
}

constexpr __mmask64 kWordLow = 0x5555555555555555ull;

// One row's Q4_K block at p: sixteen lanes adding up to Σ sc_j × run_j; its
// scales and mins as bytes in sm.
VARNO_K512 inline __m512i k5RowQ4K(const uint8_t* p, const __m512i act[4], const __m512i scaleIdx[4], __m512i m4,
                                   __m128i& sm) {
  sm = k5ScaleMinK4(p + 4);
  // In every 128-bit lane, for the in-lane byte shuffles below.
  const __m512i scm = _mm512_broadcast_i32x4(sm);
  const __m512i q0 = k5Load(p + 16), q1 = k5Load(p + 80);
  const __m512i n[4] = {_mm512_and_si512(q0, m4), _mm512_and_si512(_mm512_srli_epi16(q0, 4), m4),
                        _mm512_and_si512(q1, m4), _mm512_and_si512(_mm512_srli_epi16(q1, 4), m4)};
  __m512i s = _mm512_madd_epi16(_mm512_maddubs_epi16(n[0], act[0]), _mm512_shuffle_epi8(scm, scaleIdx[0]));
  for (int v = 1; v < 4; ++v)
    s = _mm512_dpwssd_epi32(s, _mm512_maddubs_epi16(n[v], act[v]), _mm512_shuffle_epi8(scm, scaleIdx[v]));
  return s;
}

struct K6Consts {
  __m512i m4, m30, shLo, shHi;
};

// One row's Q6_K block at p: sixteen lanes adding up to
// Σ sc_g × Σ q6 × a, the offset of 32 included through sNeg.
VARNO_K512 inline __m512i k5RowQ6K(const uint8_t* p, const __m512i act[4], const __m512i groupIdx[4], __m256i sNeg,
                                   const K6Consts& c) {
  const __m256i sc = _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 192)));
  const __m256i off = _mm256_dpwssd_epi32(_mm256_madd_epi16(sc, sNeg), sc, sNeg);
  const __m512i scz = _mm512_castsi256_si512(sc);
  __m512i s = _mm512_zextsi256_si512(off);
  for (int h = 0; h < 2; ++h) {
    const __m512i l = k5Load(p + 64 * h);
    const __m512i qh = _mm512_broadcast_i64x4(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 128 + 32 * h)));
    const __m512i hLo = _mm512_and_si512(_mm512_sllv_epi16(qh, c.shLo), c.m30);
    const __m512i hHi = _mm512_and_si512(_mm512_srlv_epi16(qh, c.shHi), c.m30);
    // (x & 0x0F) | h, h having no bit in the low nibble.
    const __m512i qLo = _mm512_ternarylogic_epi32(l, c.m4, hLo, 0xEA);
    const __m512i qHi = _mm512_ternarylogic_epi32(_mm512_srli_epi16(l, 4), c.m4, hHi, 0xEA);
    s = _mm512_dpwssd_epi32(s, _mm512_maddubs_epi16(qLo, act[2 * h]), _mm512_permutexvar_epi16(groupIdx[2 * h], scz));
    s = _mm512_dpwssd_epi32(s, _mm512_maddubs_epi16(qHi, act[2 * h + 1]),
                            _mm512_permutexvar_epi16(groupIdx[2 * h + 1], scz));
  }
  return s;
}

}  // namespace

// Q4_K: per row, Σ sc_j × run_j by vpmaddubsw then vpmaddwd / vpdpwssd with
// the run scales as 16-bit words, and Σ m_j × (the activations' run sums);
// then acc + (d × isum − dmin × summs) × da in every lane.
VARNO_K512 void rows16Q4KAvx512(const uint8_t* rows, int64_t rowBytes, const QuantAct& q, int64_t ib0, int64_t nb,
                                const uint8_t* end, float* out) {
  const __m512i offs = k5RowOffsets(rowBytes);
  const __m512i m4 = _mm512_set1_epi8(0x0F);
  // The four vectors of nibbles of a block hold the runs (0, 2), (1, 3),
  // (4, 6) and (5, 7), sixteen words each.
  const int runsOf[4][2] = {{0, 2}, {1, 3}, {4, 6}, {5, 7}};
  // Word w of vector v takes scale byte runsOf[v][w / 16], its high byte
  // zeroed (index bit 7 set).
  __m512i scaleIdx[4];
  for (int v = 0; v < 4; ++v) {
    alignas(64) uint8_t idx[64];
    for (int w = 0; w < 32; ++w) idx[2 * w] = uint8_t(runsOf[v][w / 16]), idx[2 * w + 1] = 0x80;
    scaleIdx[v] = _mm512_load_si512(idx);
  }
  // The mins of four rows, one per 128-bit lane: word w of lane k is byte
  // 8 + w of that lane.
  const __m512i minIdx = k5WordIndex([](int w) { return 16 * (w / 8) + 8 + w % 8; });
  __m512 acc = _mm512_setzero_ps();
  PrefetchSweep ahead(rows, 16, rowBytes, 1, nb, end);
  for (int64_t b = 0; b < nb; ++b) {
    const int64_t ib = ib0 + b;
    ahead.next();
    const int8_t* a = q.qs.data() + ib * 256;
    const __m512i a0 = k5Load(a), a1 = k5Load(a + 64), a2 = k5Load(a + 128), a3 = k5Load(a + 192);
    const __m512i act[4] = {
        _mm512_shuffle_i64x2(a0, a1, _MM_SHUFFLE(1, 0, 1, 0)), _mm512_shuffle_i64x2(a0, a1, _MM_SHUFFLE(3, 2, 3, 2)),
        _mm512_shuffle_i64x2(a2, a3, _MM_SHUFFLE(1, 0, 1, 0)), _mm512_shuffle_i64x2(a2, a3, _MM_SHUFFLE(3, 2, 3, 2))};
    // The eight run sums of the activations as 16-bit words (at most
    // 32 × 127), in every 128-bit lane.
    const __m256i s16 = _mm512_cvtepi32_epi16(k5Load(q.sums.data() + ib * 16));
    const __m256i runSums = _mm256_madd_epi16(s16, _mm256_set1_epi16(1));
    const __m512i rs = _mm512_broadcast_i32x4(_mm256_cvtepi32_epi16(runSums));
    const uint8_t* blk = rows + 144 * b;
    __m128i sm[16];
#define K5_ROW(r) k5RowQ4K(blk + (r)*rowBytes, act, scaleIdx, m4, sm[r])
    __m512i z[4], mz[4];
    for (int i = 0; i < 4; ++i) {
      const __m512i y0 = k5Fold256(K5_ROW(i), K5_ROW(4 + i));
      const __m512i y1 = k5Fold256(K5_ROW(8 + i), K5_ROW(12 + i));
      z[i] = k5Fold128(y0, y1);
    }
    for (int i = 0; i < 4; ++i) {
      __m512i four = _mm512_castsi128_si512(sm[i]);
      four = _mm512_inserti32x4(four, sm[4 + i], 1);
      four = _mm512_inserti32x4(four, sm[8 + i], 2);
      four = _mm512_inserti32x4(four, sm[12 + i], 3);
      mz[i] = _mm512_madd_epi16(_mm512_maskz_permutexvar_epi8(kWordLow, minIdx, four), rs);
    }
#undef K5_ROW
    const __m512i isum = k5FoldQuads(z), summs = k5FoldQuads(mz);
    __m512 d, dmin;
    k5HalfPairs(blk, offs, d, dmin);
    const __m512 t =
        _mm512_sub_ps(_mm512_mul_ps(d, _mm512_cvtepi32_ps(isum)), _mm512_mul_ps(dmin, _mm512_cvtepi32_ps(summs)));
    acc = _mm512_add_ps(acc, _mm512_mul_ps(t, _mm512_set1_ps(q.scales[size_t(ib)])));
  }
  _mm512_storeu_ps(out, acc);
}

// Q6_K: the unsigned six-bit quants times the activations by vpmaddubsw,
// scaled per group of 16 by vpdpwssd, less 32 × Σ sc_g × S_g; then
// acc + (d × da) × isum.
VARNO_K512 void rows16Q6KAvx512(const uint8_t* rows, int64_t rowBytes, const QuantAct& q, int64_t ib0, int64_t nb,
                                const uint8_t* end, float* out) {
  const __m512i offs = k5RowOffsets(rowBytes);
  const __m512i m4 = _mm512_set1_epi8(0x0F), m30 = _mm512_set1_epi8(0x30);
  // The two high bits of element l (and 32 + l) of a half sit at bits 0-1
  // (2-3) of qh[l] for the low nibbles, 4-5 (6-7) for the high ones: moved
  // to bits 4-5 by 16-bit shifts, per 256-bit half.
  const __m512i shLo = _mm512_inserti64x4(_mm512_set1_epi16(4), _mm256_set1_epi16(2), 1);
  const __m512i shHi = _mm512_inserti64x4(_mm512_setzero_si512(), _mm256_set1_epi16(2), 1);
  // Word w of the vectors of a half's low (high) nibbles belongs to group
  // w / 8 (4 + w / 8) of the half.
  __m512i groupIdx[4];
  for (int v = 0; v < 4; ++v) {
    alignas(64) int16_t idx[32];
    for (int w = 0; w < 32; ++w) idx[w] = int16_t(8 * (v / 2) + 4 * (v % 2) + w / 8);
    groupIdx[v] = _mm512_load_si512(idx);
  }
  __m512 acc = _mm512_setzero_ps();
  PrefetchSweep ahead(rows, 16, rowBytes, 1, nb, end);
  for (int64_t b = 0; b < nb; ++b) {
    const int64_t ib = ib0 + b;
    ahead.next();
    const int8_t* a = q.qs.data() + ib * 256;
    const __m512i act[4] = {k5Load(a), k5Load(a + 64), k5Load(a + 128), k5Load(a + 192)};
    // −16 × the group sums (at most 16 × 16 × 127 in magnitude), added
    // twice with the scales: −32 × Σ sc_g × S_g.
    const __m256i sNeg =
        _mm256_mullo_epi16(_mm512_cvtepi32_epi16(k5Load(q.sums.data() + ib * 16)), _mm256_set1_epi16(-16));
    const uint8_t* blk = rows + 210 * b;
    const K6Consts c{m4, m30, shLo, shHi};
#define K5_ROW(r) k5RowQ6K(blk + (r)*rowBytes, act, groupIdx, sNeg, c)
    __m512i z[4];
    for (int i = 0; i < 4; ++i) {
      const __m512i y0 = k5Fold256(K5_ROW(i), K5_ROW(4 + i));
      const __m512i y1 = k5Fold256(K5_ROW(8 + i), K5_ROW(12 + i));
      z[i] = k5Fold128(y0, y1);
    }
#undef K5_ROW
    const __m512i isum = k5FoldQuads(z);
    // d is the high half of the word at byte 206.
    __m512 unused, d;
    k5HalfPairs(blk + 206, offs, unused, d);
    acc = k5AddPlain(acc, d, q.scales[size_t(ib)], isum);
  }
  _mm512_storeu_ps(out, acc);
}

#undef VARNO_K512

}  // namespace varno::llm::detail

#pragma GCC diagnostic pop

#else

namespace varno::llm::detail {
bool haveAvx512Kernels() { return false; }
void actBlockSums512(const QuantAct&, int64_t, int64_t, int32_t, int32_t*) {}
void rows16Q4_0Avx512(const uint8_t*, int64_t, const QuantAct&, int64_t, int64_t, const int32_t*, const uint8_t*,
                      float*) {}
void rows16Q8_0Avx512(const uint8_t*, int64_t, const QuantAct&, int64_t, int64_t, const int32_t*, const uint8_t*,
                      float*) {}
void rows16Q4KAvx512(const uint8_t*, int64_t, const QuantAct&, int64_t, int64_t, const uint8_t*, float*) {}
void rows16Q6KAvx512(const uint8_t*, int64_t, const QuantAct&, int64_t, int64_t, const uint8_t*, float*) {}
void quantizeBlocks512(const float*, int64_t, int, float*, int8_t*, int32_t*) {}
}  // namespace varno::llm::detail

#endif
