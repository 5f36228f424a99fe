// Attention kernels: the plain per-query loop (the scalar level, and the
// reference every other level must equal bit for bit), the AVX2 item and
// the AVX-512 one, which runs two heads per register.
//
// The AVX2 item, for the heads of one token that share a key/value head:
// 1. scores, eight positions at a time: one accumulator register per
//    position whose lane k is dotF32's partial sum s_k; an 8 × 8 transpose
//    turns them into one register per s_k across the eight positions, and
//    dotF32's final folds then run on whole registers. The eight key rows
//    stay in the first-level cache while every head of the item reads them.
// 2. the maximum, the exps and their sum per head, in position order (the
//    exps and the sum as the plain loop does them);
// 3. the weighted values, position by position into the output held in
//    registers, in blocks of positions that every head of the item reads
//    while they are cached.
#include "llm/model/attention.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "llm/model/exp_row.h"
#include "llm/quant/kernels.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define VARNO_ATTN_X86 1
#include <immintrin.h>
#endif

namespace varno::llm {

namespace {

// Positions per block of the weighted-value pass: 32 value rows of a
// 64-wide head are 8 KiB, read by every head of the item from the
// first-level cache.
constexpr int64_t kAttnValueBlock = 32;

struct AttnItem {
  int64_t t = 0;       // token of the batch
  int64_t h0 = 0;      // first head
  int64_t heads = 0;   // heads of the item
  int64_t len = 0;     // positions 0 .. len - 1 are attended
  int64_t stride = 0;  // floats from one cache position to the next
  const float* keys = nullptr;    // key/value head g at position 0 of the layer
  const float* values = nullptr;
};

AttnItem attnItemOf(const AttnJob& j, int64_t item) {
  // Key/value head first: the consecutive items a worker claims read the
  // same keys and values, which then come from its own caches. Within a
  // head, the longest windows first.
  const int64_t group = j.nHeads / j.nKvHeads, blocks = group / j.headsPerItem;
  const int64_t g = item / (j.nTokens * blocks), rest = item % (j.nTokens * blocks);
  AttnItem it;
  it.t = j.nTokens - 1 - rest / blocks;
  it.h0 = g * group + (rest % blocks) * j.headsPerItem;
  it.heads = j.headsPerItem;
  it.len = j.p0 + it.t + 1;
  it.stride = j.nKvHeads * j.headDim;
  const int64_t first = (j.layer * j.nCtx * j.nKvHeads + g) * j.headDim;
  it.keys = j.kCache + first;
  it.values = j.vCache + first;
  return it;
}

float attnScale(int64_t headDim) { return 1.0f / std::sqrt(float(headDim)); }

// One query as the plain loop: the reference.
void attnQueryScalar(const AttnJob& j, const AttnItem& it, int64_t h, float* score) {
  const int64_t hd = j.headDim, qDim = j.nHeads * hd;
  const float scale = attnScale(hd);
  const float* query = j.q + it.t * qDim + h * hd;
  float maxScore = -std::numeric_limits<float>::infinity();
  for (int64_t p = 0; p < it.len; ++p) {
    score[p] = dotF32(query, it.keys + p * it.stride, hd) * scale;
    if (score[p] > maxScore) maxScore = score[p];
  }
  float sum = 0.0f;
  for (int64_t p = 0; p < it.len; ++p) {
    score[p] = std::exp(score[p] - maxScore);
    sum += score[p];
  }
  float* out = j.att + it.t * qDim + h * hd;
  std::fill(out, out + hd, 0.0f);
  const float inv = 1.0f / sum;
  for (int64_t p = 0; p < it.len; ++p) {
    const float wgt = score[p] * inv;
    const float* val = it.values + p * it.stride;
    for (int64_t d = 0; d < hd; ++d) out[d] += val[d] * wgt;
  }
}

#if VARNO_ATTN_X86

#define VARNO_ATTN_AVX2 __attribute__((target("avx2")))

// Rows r[0..7] become columns: lane i of r[k] = lane k of the old r[i].
VARNO_ATTN_AVX2 inline void attnTranspose8(__m256 r[8]) {
  const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
  const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
  const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
  const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
  const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
  r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
  r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
  r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
  r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
  r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
  r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
  r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
  r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// out[r] = dotF32(q, k + r × stride, hd) × scale for r = 0..7, each with
// dotF32's bits.
VARNO_ATTN_AVX2 void attnScores8Avx2(const float* q, const float* k, int64_t stride, int64_t hd, float scale,
                                     float* out) {
  __m256 acc[8];
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) acc[r] = _mm256_setzero_ps();
  int64_t i = 0;
  for (; i + 8 <= hd; i += 8) {
    const __m256 qv = _mm256_loadu_ps(q + i);
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) acc[r] = _mm256_add_ps(acc[r], _mm256_mul_ps(qv, _mm256_loadu_ps(k + r * stride + i)));
  }
  attnTranspose8(acc);  // acc[k] now holds s_k of the eight positions
  for (; i < hd; ++i) {  // dotF32 adds the tail to s0, in order
    alignas(32) float col[8];
    for (int r = 0; r < 8; ++r) col[r] = k[r * stride + i];
    acc[0] = _mm256_add_ps(acc[0], _mm256_mul_ps(_mm256_set1_ps(q[i]), _mm256_load_ps(col)));
  }
  const __m256 t23 = _mm256_add_ps(acc[2], acc[3]);
  const __m256 t45 = _mm256_add_ps(acc[4], acc[5]);
  const __m256 t67 = _mm256_add_ps(acc[6], acc[7]);
  const __m256 dot = _mm256_add_ps(t67, _mm256_add_ps(t45, _mm256_add_ps(t23, _mm256_add_ps(acc[1], acc[0]))));
  _mm256_storeu_ps(out, _mm256_mul_ps(dot, _mm256_set1_ps(scale)));
}

// The largest of s[0..n-1] as the plain loop's strict comparison finds it,
// up to the sign of a zero maximum, which changes no s - max (NaN scores
// are passed over in both: vmaxps returns its second operand, the running
// maximum, when the first is NaN).
VARNO_ATTN_AVX2 float attnMaxAvx2(const float* s, int64_t n) {
  __m256 m = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
  int64_t p = 0;
  for (; p + 8 <= n; p += 8) m = _mm256_max_ps(_mm256_loadu_ps(s + p), m);
  alignas(32) float lanes[8];
  _mm256_store_ps(lanes, m);
  float best = -std::numeric_limits<float>::infinity();
  for (float v : lanes)
    if (v > best) best = v;
  for (; p < n; ++p)
    if (s[p] > best) best = s[p];
  return best;
}

VARNO_ATTN_AVX2 void attnSubtractAvx2(float* s, int64_t n, float m) {
  const __m256 f = _mm256_set1_ps(m);
  int64_t p = 0;
  for (; p + 8 <= n; p += 8) _mm256_storeu_ps(s + p, _mm256_sub_ps(_mm256_loadu_ps(s + p), f));
  for (; p < n; ++p) s[p] = s[p] - m;
}

VARNO_ATTN_AVX2 void attnScaleAvx2(float* s, int64_t n, float by) {
  const __m256 f = _mm256_set1_ps(by);
  int64_t p = 0;
  for (; p + 8 <= n; p += 8) _mm256_storeu_ps(s + p, _mm256_mul_ps(_mm256_loadu_ps(s + p), f));
  for (; p < n; ++p) s[p] = s[p] * by;
}

// Each of the rows (heads rows of len scores) becomes its weights:
// exp(score - max) / their sum, as score × (1 / sum). The exps run over
// the whole row with std::exp's bits (exp_row.h), and the sums run four
// rows at a time, each row's own sum in position order.
VARNO_ATTN_AVX2 void attnWeightsAvx2(float* rows, int64_t heads, int64_t len) {
  for (int64_t h = 0; h < heads; ++h) {
    float* s = rows + h * len;
    const float maxScore = attnMaxAvx2(s, len);
    attnSubtractAvx2(s, len, maxScore);
    expRowInPlace(s, len);
  }
  int64_t h = 0;
  for (; h + 4 <= heads; h += 4) {
    float* s0 = rows + h * len;
    float* s1 = s0 + len;
    float* s2 = s1 + len;
    float* s3 = s2 + len;
    float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
    for (int64_t p = 0; p < len; ++p) a += s0[p], b += s1[p], c += s2[p], d += s3[p];
    attnScaleAvx2(s0, len, 1.0f / a);
    attnScaleAvx2(s1, len, 1.0f / b);
    attnScaleAvx2(s2, len, 1.0f / c);
    attnScaleAvx2(s3, len, 1.0f / d);
  }
  for (; h < heads; ++h) {
    float* s = rows + h * len;
    float sum = 0.0f;
    for (int64_t p = 0; p < len; ++p) sum += s[p];
    attnScaleAvx2(s, len, 1.0f / sum);
  }
}

// out[d] += v[p × stride + d] × w[p] for p = 0..np-1 in order, every d.
VARNO_ATTN_AVX2 void attnValuesAvx2(float* out, const float* w, const float* v, int64_t stride, int64_t np,
                                    int64_t hd) {
  int64_t d = 0;
  for (; d + 64 <= hd; d += 64) {
    __m256 acc[8];
#pragma GCC unroll 8
    for (int c = 0; c < 8; ++c) acc[c] = _mm256_loadu_ps(out + d + 8 * c);
    for (int64_t p = 0; p < np; ++p) {
      const __m256 wv = _mm256_broadcast_ss(w + p);
      const float* row = v + p * stride + d;
#pragma GCC unroll 8
      for (int c = 0; c < 8; ++c) acc[c] = _mm256_add_ps(acc[c], _mm256_mul_ps(_mm256_loadu_ps(row + 8 * c), wv));
    }
#pragma GCC unroll 8
    for (int c = 0; c < 8; ++c) _mm256_storeu_ps(out + d + 8 * c, acc[c]);
  }
  for (; d + 8 <= hd; d += 8) {
    __m256 acc = _mm256_loadu_ps(out + d);
    for (int64_t p = 0; p < np; ++p)
      acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_loadu_ps(v + p * stride + d), _mm256_broadcast_ss(w + p)));
    _mm256_storeu_ps(out + d, acc);
  }
  for (; d < hd; ++d) {
    float acc = out[d];
    for (int64_t p = 0; p < np; ++p) acc += v[p * stride + d] * w[p];
    out[d] = acc;
  }
}

VARNO_ATTN_AVX2 void attnItemAvx2(const AttnJob& j, const AttnItem& it, float* scratch) {
  const int64_t hd = j.headDim, qDim = j.nHeads * hd, len = it.len, stride = it.stride;
  const float scale = attnScale(hd);
  const float* q0 = j.q + it.t * qDim + it.h0 * hd;
  float* out0 = j.att + it.t * qDim + it.h0 * hd;
  const int64_t whole = len - len % 8;
  for (int64_t p = 0; p < whole; p += 8)
    for (int64_t h = 0; h < it.heads; ++h)
      attnScores8Avx2(q0 + h * hd, it.keys + p * stride, stride, hd, scale, scratch + h * len + p);
  for (int64_t p = whole; p < len; ++p)
    for (int64_t h = 0; h < it.heads; ++h)
      scratch[h * len + p] = dotF32(q0 + h * hd, it.keys + p * stride, hd) * scale;
  attnWeightsAvx2(scratch, it.heads, len);
  std::fill(out0, out0 + it.heads * hd, 0.0f);
  for (int64_t p = 0; p < len; p += kAttnValueBlock) {
    const int64_t np = std::min(kAttnValueBlock, len - p);
    for (int64_t h = 0; h < it.heads; ++h)
      attnValuesAvx2(out0 + h * hd, scratch + h * len + p, it.values + p * stride, stride, np, hd);
  }
}

// ---- AVX-512: two heads at once -------------------------------------------
// A 512-bit register holds the eight lanes of one head in its low half and
// those of the next head in its high half; each half sees exactly the AVX2
// code's operations, so the bits are the same, twice as many per
// instruction.

#define VARNO_ATTN_512 __attribute__((target("avx512f,avx512dq,avx2")))

// GCC 12 takes the AVX-512 headers' deliberately undefined operands
// (_mm512_undefined_*) for uninitialised reads.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"

// The AVX2 transpose in each 256-bit half.
VARNO_ATTN_512 inline void attnTranspose8x2(__m512 r[8]) {
  const __m512 t0 = _mm512_unpacklo_ps(r[0], r[1]), t1 = _mm512_unpackhi_ps(r[0], r[1]);
  const __m512 t2 = _mm512_unpacklo_ps(r[2], r[3]), t3 = _mm512_unpackhi_ps(r[2], r[3]);
  const __m512 t4 = _mm512_unpacklo_ps(r[4], r[5]), t5 = _mm512_unpackhi_ps(r[4], r[5]);
  const __m512 t6 = _mm512_unpacklo_ps(r[6], r[7]), t7 = _mm512_unpackhi_ps(r[6], r[7]);
  const __m512 u0 = _mm512_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
  const __m512 u1 = _mm512_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  const __m512 u2 = _mm512_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  const __m512 u3 = _mm512_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
  const __m512 u4 = _mm512_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
  const __m512 u5 = _mm512_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
  const __m512 u6 = _mm512_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
  const __m512 u7 = _mm512_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
  // The low (high) 128 bits of each 256-bit half of a, then of b.
  const __m512i lo = _mm512_setr_epi32(0, 1, 2, 3, 16, 17, 18, 19, 8, 9, 10, 11, 24, 25, 26, 27);
  const __m512i hi = _mm512_setr_epi32(4, 5, 6, 7, 20, 21, 22, 23, 12, 13, 14, 15, 28, 29, 30, 31);
  r[0] = _mm512_permutex2var_ps(u0, lo, u4);
  r[1] = _mm512_permutex2var_ps(u1, lo, u5);
  r[2] = _mm512_permutex2var_ps(u2, lo, u6);
  r[3] = _mm512_permutex2var_ps(u3, lo, u7);
  r[4] = _mm512_permutex2var_ps(u0, hi, u4);
  r[5] = _mm512_permutex2var_ps(u1, hi, u5);
  r[6] = _mm512_permutex2var_ps(u2, hi, u6);
  r[7] = _mm512_permutex2var_ps(u3, hi, u7);
}

// attnScores8Avx2 for two heads: qp holds their queries interleaved by
// groups of eight (head a's elements i..i+7, then head b's), outA and outB
// get the eight scores of each.
VARNO_ATTN_512 void attnScores8x2Avx512(const float* qp, const float* qa, const float* qb, const float* k,
                                        int64_t stride, int64_t hd, float scale, float* outA, float* outB) {
  __m512 acc[8];
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) acc[r] = _mm512_setzero_ps();
  int64_t i = 0;
  for (; i + 8 <= hd; i += 8) {
    const __m512 qv = _mm512_loadu_ps(qp + 2 * i);
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r)
      acc[r] = _mm512_add_ps(acc[r], _mm512_mul_ps(qv, _mm512_broadcast_f32x8(_mm256_loadu_ps(k + r * stride + i))));
  }
  attnTranspose8x2(acc);
  for (; i < hd; ++i) {
    alignas(32) float col[8];
    for (int r = 0; r < 8; ++r) col[r] = k[r * stride + i];
    const __m512 qv = _mm512_insertf32x8(_mm512_set1_ps(qa[i]), _mm256_set1_ps(qb[i]), 1);
    acc[0] = _mm512_add_ps(acc[0], _mm512_mul_ps(qv, _mm512_broadcast_f32x8(_mm256_load_ps(col))));
  }
  const __m512 t23 = _mm512_add_ps(acc[2], acc[3]);
  const __m512 t45 = _mm512_add_ps(acc[4], acc[5]);
  const __m512 t67 = _mm512_add_ps(acc[6], acc[7]);
  const __m512 dot = _mm512_add_ps(t67, _mm512_add_ps(t45, _mm512_add_ps(t23, _mm512_add_ps(acc[1], acc[0]))));
  const __m512 scaled = _mm512_mul_ps(dot, _mm512_set1_ps(scale));
  _mm256_storeu_ps(outA, _mm512_castps512_ps256(scaled));
  _mm256_storeu_ps(outB, _mm512_extractf32x8_ps(scaled, 1));
}

// attnValuesAvx2 for two heads reading the same value rows.
VARNO_ATTN_512 void attnValues2Avx512(float* outA, float* outB, const float* wa, const float* wb, const float* v,
                                      int64_t stride, int64_t np, int64_t hd) {
  int64_t d = 0;
  for (; d + 64 <= hd; d += 64) {
    __m512 a[4], b[4];
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) a[c] = _mm512_loadu_ps(outA + d + 16 * c), b[c] = _mm512_loadu_ps(outB + d + 16 * c);
    for (int64_t p = 0; p < np; ++p) {
      const __m512 fa = _mm512_set1_ps(wa[p]), fb = _mm512_set1_ps(wb[p]);
      const float* row = v + p * stride + d;
#pragma GCC unroll 4
      for (int c = 0; c < 4; ++c) {
        const __m512 x = _mm512_loadu_ps(row + 16 * c);
        a[c] = _mm512_add_ps(a[c], _mm512_mul_ps(x, fa));
        b[c] = _mm512_add_ps(b[c], _mm512_mul_ps(x, fb));
      }
    }
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) _mm512_storeu_ps(outA + d + 16 * c, a[c]), _mm512_storeu_ps(outB + d + 16 * c, b[c]);
  }
  if (d < hd) {
    attnValuesAvx2(outA + d, wa, v + d, stride, np, hd - d);
    attnValuesAvx2(outB + d, wb, v + d, stride, np, hd - d);
  }
}

// Longest head the paired path takes (its interleaved queries sit on the
// stack); longer heads go through the AVX2 item.
constexpr int64_t kAttnPairMaxHead = 256;
// Head pairs whose scores are made together, sharing each read of the key
// rows (their interleaved queries sit on the stack too).
constexpr int64_t kAttnMaxPairs = 8;

VARNO_ATTN_512 void attnItemAvx512(const AttnJob& j, const AttnItem& it, float* scratch) {
  const int64_t hd = j.headDim, qDim = j.nHeads * hd, len = it.len, stride = it.stride;
  if (hd > kAttnPairMaxHead || it.heads < 2) {
    attnItemAvx2(j, it, scratch);
    return;
  }
  const float scale = attnScale(hd);
  const float* q0 = j.q + it.t * qDim + it.h0 * hd;
  float* out0 = j.att + it.t * qDim + it.h0 * hd;
  const int64_t pairs = it.heads / 2, whole = len - len % 8;
  // The queries of up to kAttnMaxPairs pairs interleaved up front, so that
  // each group of eight key rows is read into the first-level cache once
  // and serves all of those heads (pair by pair over the whole window, the
  // keys would stream in again from the second level for every pair).
  alignas(64) float qp[kAttnMaxPairs][2 * kAttnPairMaxHead];
  for (int64_t first = 0; first < pairs; first += kAttnMaxPairs) {
    const int64_t count = std::min(kAttnMaxPairs, pairs - first);
    for (int64_t c = 0; c < count; ++c) {
      const float* qa = q0 + 2 * (first + c) * hd;
      const float* qb = qa + hd;
      for (int64_t i = 0; i < hd; ++i) qp[c][(i / 8) * 16 + i % 8] = qa[i], qp[c][(i / 8) * 16 + 8 + i % 8] = qb[i];
    }
    for (int64_t p = 0; p < whole; p += 8) {
      const float* keys = it.keys + p * stride;
      for (int64_t c = 0; c < count; ++c) {
        const float* qa = q0 + 2 * (first + c) * hd;
        float* sa = scratch + 2 * (first + c) * len + p;
        attnScores8x2Avx512(qp[c], qa, qa + hd, keys, stride, hd, scale, sa, sa + len);
      }
    }
  }
  if (it.heads % 2 != 0) {
    const int64_t h = it.heads - 1;
    for (int64_t p = 0; p < whole; p += 8)
      attnScores8Avx2(q0 + h * hd, it.keys + p * stride, stride, hd, scale, scratch + h * len + p);
  }
  for (int64_t p = whole; p < len; ++p)
    for (int64_t h = 0; h < it.heads; ++h)
      scratch[h * len + p] = dotF32(q0 + h * hd, it.keys + p * stride, hd) * scale;
  attnWeightsAvx2(scratch, it.heads, len);
  std::fill(out0, out0 + it.heads * hd, 0.0f);
  for (int64_t p = 0; p < len; p += kAttnValueBlock) {
    const int64_t np = std::min(kAttnValueBlock, len - p);
    for (int64_t pr = 0; pr < pairs; ++pr) {
      const int64_t h = 2 * pr;
      attnValues2Avx512(out0 + h * hd, out0 + (h + 1) * hd, scratch + h * len + p, scratch + (h + 1) * len + p,
                        it.values + p * stride, stride, np, hd);
    }
    if (it.heads % 2 != 0) {
      const int64_t h = it.heads - 1;
      attnValuesAvx2(out0 + h * hd, scratch + h * len + p, it.values + p * stride, stride, np, hd);
    }
  }
}

#pragma GCC diagnostic pop

#undef VARNO_ATTN_512
#undef VARNO_ATTN_AVX2

#endif  // VARNO_ATTN_X86

}  // namespace

int64_t attnHeadsPerItem(int64_t nHeads, int64_t nKvHeads, int64_t nTokens, int64_t threads) {
  if (nHeads <= 0 || nKvHeads <= 0 || nHeads % nKvHeads != 0) return 1;
  const int64_t group = nHeads / nKvHeads;
  // Four items per worker at least, so that the pool's claiming evens out
  // the longer windows of the batch's later tokens.
  for (int64_t d = group; d > 1; --d)
    if (group % d == 0 && nTokens * (nHeads / d) >= 4 * threads) return d;
  return 1;
}

int64_t attnItems(const AttnJob& j) { return j.nTokens * (j.nHeads / j.headsPerItem); }

int64_t attnScratchFloats(int64_t headsPerItem, int64_t nCtx) { return headsPerItem * nCtx; }

void attnRun(const AttnJob& j, int64_t lo, int64_t hi, float* scratch) {
#if VARNO_ATTN_X86
  const KernelLevel level = kernelLevel();
  if (level == KernelLevel::klAvx512) {
    for (int64_t item = lo; item < hi; ++item) attnItemAvx512(j, attnItemOf(j, item), scratch);
    return;
  }
  if (level == KernelLevel::klAvx2) {
    for (int64_t item = lo; item < hi; ++item) attnItemAvx2(j, attnItemOf(j, item), scratch);
    return;
  }
#endif
  for (int64_t item = lo; item < hi; ++item) {
    const AttnItem it = attnItemOf(j, item);
    for (int64_t h = it.h0; h < it.h0 + it.heads; ++h) attnQueryScalar(j, it, h, scratch);
  }
}

}  // namespace varno::llm
