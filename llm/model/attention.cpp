// Attention kernels: the plain per-query loop (the scalar level, and the
// reference every other level must equal bit for bit), the AVX2 item and
// the AVX-512 one.
//
// An item, for the heads of one token that share a key/value head:
// 1. scores, one cache block at a time: a register holds one element of
//    the block's keys, lane j for position j, so the query's element is
//    broadcast and dotF32's eight partial sums s_k are eight registers of
//    per-position sums; dotF32's final folds run on whole registers. The
//    block's keys stay in the first-level cache while every head of the
//    item reads them. The running maximum is kept per lane.
// 2. per head, exp(score - max) over the row, the row's sum in position
//    order (several heads' sums side by side), and the row scaled by
//    1 / sum;
// 3. the weighted values, position by position into outputs held in
//    registers, in blocks of positions that every head of the item reads
//    while they are cached.
#include "llm/model/attention.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "llm/model/exp_row.h"
#include "llm/quant/f32_tiles.h"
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

int64_t roundToBlock(int64_t n) { return (n + kAttnBlock - 1) / kAttnBlock * kAttnBlock; }

// Where key/value head g of a layer starts in either cache.
int64_t cacheHeadStart(int64_t nKvHeads, int64_t headDim, int64_t nCtx, int64_t layer, int64_t g) {
  return (layer * nKvHeads + g) * attnCachePositions(nCtx) * headDim;
}

struct AttnItem {
  int64_t t = 0;                // token of the batch
  int64_t h0 = 0;               // first head
  int64_t heads = 0;            // heads of the item
  int64_t len = 0;              // positions 0 .. len - 1 are attended
  int64_t rowStride = 0;        // floats from one head's scores to the next's
  const float* keys = nullptr;  // key/value head g at position 0 of the layer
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
  it.rowStride = roundToBlock(it.len);
  const int64_t first = cacheHeadStart(j.nKvHeads, j.headDim, j.nCtx, j.layer, g);
  it.keys = j.kCache + first;
  it.values = j.vCache + first;
  return it;
}

// Where element d of key p lies in a key/value head's run of key blocks.
inline int64_t keyOffset(int64_t headDim, int64_t p, int64_t d) {
  return (p - p % kAttnBlock) * headDim + d * kAttnBlock + p % kAttnBlock;
}

float attnScale(int64_t headDim) { return 1.0f / std::sqrt(float(headDim)); }

// One query as the plain loop: the reference. keyRow holds headDim floats.
void attnQueryScalar(const AttnJob& j, const AttnItem& it, int64_t h, float* score, float* keyRow) {
  const int64_t hd = j.headDim, qDim = j.nHeads * hd;
  const float scale = attnScale(hd);
  const float* query = j.q + it.t * qDim + h * hd;
  float maxScore = -std::numeric_limits<float>::infinity();
  for (int64_t p = 0; p < it.len; ++p) {
    for (int64_t d = 0; d < hd; ++d) keyRow[d] = it.keys[keyOffset(hd, p, d)];
    score[p] = dotF32(query, keyRow, hd) * scale;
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
    const float* val = it.values + p * hd;
    for (int64_t d = 0; d < hd; ++d) out[d] += val[d] * wgt;
  }
}

// Each row's sum in position order, eight rows side by side (the sums are
// chains of dependent additions; eight of them keep the adders busy).
void attnRowSums(const float* rows, int64_t heads, int64_t len, int64_t stride, float* sums) {
  int64_t h = 0;
  for (; h + 8 <= heads; h += 8) {
    const float* r = rows + h * stride;
    float s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0;
    for (int64_t p = 0; p < len; ++p) {
      s0 += r[p], s1 += r[stride + p], s2 += r[2 * stride + p], s3 += r[3 * stride + p];
      s4 += r[4 * stride + p], s5 += r[5 * stride + p], s6 += r[6 * stride + p], s7 += r[7 * stride + p];
    }
    sums[h] = s0, sums[h + 1] = s1, sums[h + 2] = s2, sums[h + 3] = s3;
    sums[h + 4] = s4, sums[h + 5] = s5, sums[h + 6] = s6, sums[h + 7] = s7;
  }
  for (; h + 4 <= heads; h += 4) {
    const float* r = rows + h * stride;
    float s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (int64_t p = 0; p < len; ++p) s0 += r[p], s1 += r[stride + p], s2 += r[2 * stride + p], s3 += r[3 * stride + p];
    sums[h] = s0, sums[h + 1] = s1, sums[h + 2] = s2, sums[h + 3] = s3;
  }
  for (; h < heads; ++h) {
    const float* r = rows + h * stride;
    float s = 0;
    for (int64_t p = 0; p < len; ++p) s += r[p];
    sums[h] = s;
  }
}

// The largest of best and v[0..n-1] by the plain loop's strict comparison
// (NaN passed over).
float largestOf(const float* v, int64_t n, float best) {
  for (int64_t i = 0; i < n; ++i)
    if (v[i] > best) best = v[i];
  return best;
}

// Heads an item's sums are kept for on the stack; items with more heads
// run in runs of this many.
constexpr int64_t kAttnMaxHeads = 16;

#if VARNO_ATTN_X86

#define VARNO_ATTN_AVX2 __attribute__((target("avx2")))

// The eight scores of positions p .. p + 7 of one head, from the key block
// half that holds them (kt: element 0 of position p, elements kAttnBlock
// floats apart): out[r] = dotF32(q, key p + r, hd) × scale, with dotF32's
// bits.
VARNO_ATTN_AVX2 void attnScores8Avx2(const float* q, const float* kt, int64_t hd, float scale, float* out) {
  __m256 acc[8];
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) acc[r] = _mm256_setzero_ps();
  int64_t i = 0;
  for (; i + 8 <= hd; i += 8) {
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k)
      acc[k] =
          _mm256_add_ps(acc[k], _mm256_mul_ps(_mm256_loadu_ps(kt + (i + k) * kAttnBlock), _mm256_set1_ps(q[i + k])));
  }
  for (; i < hd; ++i)  // dotF32 adds the tail to s0, in order
    acc[0] = _mm256_add_ps(acc[0], _mm256_mul_ps(_mm256_loadu_ps(kt + i * kAttnBlock), _mm256_set1_ps(q[i])));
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
  return largestOf(s + p, n - p, largestOf(lanes, 8, -std::numeric_limits<float>::infinity()));
}

VARNO_ATTN_AVX2 void attnScaleAvx2(float* s, int64_t n, float by) {
  const __m256 f = _mm256_set1_ps(by);
  int64_t p = 0;
  for (; p + 8 <= n; p += 8) _mm256_storeu_ps(s + p, _mm256_mul_ps(_mm256_loadu_ps(s + p), f));
  for (; p < n; ++p) s[p] = s[p] * by;
}

// Up to kAttnMaxHeads rows of scores (the first `len` of each, `stride`
// apart) become their weights: exp(score - max) × (1 / their sum). max
// holds each row's maximum.
VARNO_ATTN_AVX2 void attnWeightsAvx2(float* rows, int64_t heads, int64_t len, int64_t stride, const float* max) {
  for (int64_t h = 0; h < heads; ++h) expRowShifted(rows + h * stride, len, max[h]);
  float sums[kAttnMaxHeads];
  attnRowSums(rows, heads, len, stride, sums);
  for (int64_t h = 0; h < heads; ++h) attnScaleAvx2(rows + h * stride, len, 1.0f / sums[h]);
}

// out[d] += v[p × hd + d] × w[p] for p = 0..np-1 in order, every d.
VARNO_ATTN_AVX2 void attnValuesAvx2(float* out, const float* w, const float* v, int64_t np, int64_t hd) {
  int64_t d = 0;
  for (; d + 64 <= hd; d += 64) {
    __m256 acc[8];
#pragma GCC unroll 8
    for (int c = 0; c < 8; ++c) acc[c] = _mm256_loadu_ps(out + d + 8 * c);
    for (int64_t p = 0; p < np; ++p) {
      const __m256 wv = _mm256_broadcast_ss(w + p);
      const float* row = v + p * hd + d;
#pragma GCC unroll 8
      for (int c = 0; c < 8; ++c) acc[c] = _mm256_add_ps(acc[c], _mm256_mul_ps(_mm256_loadu_ps(row + 8 * c), wv));
    }
#pragma GCC unroll 8
    for (int c = 0; c < 8; ++c) _mm256_storeu_ps(out + d + 8 * c, acc[c]);
  }
  for (; d + 8 <= hd; d += 8) {
    __m256 acc = _mm256_loadu_ps(out + d);
    for (int64_t p = 0; p < np; ++p)
      acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_loadu_ps(v + p * hd + d), _mm256_broadcast_ss(w + p)));
    _mm256_storeu_ps(out + d, acc);
  }
  for (; d < hd; ++d) {
    float acc = out[d];
    for (int64_t p = 0; p < np; ++p) acc += v[p * hd + d] * w[p];
    out[d] = acc;
  }
}

// Scores are made for the eight-lane halves of blocks that begin before
// len, into rows `stride` apart; lanes past len hold nonsense and are
// never read.
VARNO_ATTN_AVX2 void attnItemAvx2(const AttnJob& j, const AttnItem& it, float* scratch) {
  const int64_t hd = j.headDim, qDim = j.nHeads * hd, len = it.len, stride = it.rowStride;
  const float scale = attnScale(hd);
  const float* q0 = j.q + it.t * qDim + it.h0 * hd;
  float* out0 = j.att + it.t * qDim + it.h0 * hd;
  for (int64_t p = 0; p < len; p += 8) {
    const float* kt = it.keys + keyOffset(hd, p, 0);
    for (int64_t h = 0; h < it.heads; ++h) attnScores8Avx2(q0 + h * hd, kt, hd, scale, scratch + h * stride + p);
  }
  float max[kAttnMaxHeads];
  for (int64_t h0 = 0; h0 < it.heads; h0 += kAttnMaxHeads) {
    const int64_t run = std::min(kAttnMaxHeads, it.heads - h0);
    for (int64_t h = 0; h < run; ++h) max[h] = attnMaxAvx2(scratch + (h0 + h) * stride, len);
    attnWeightsAvx2(scratch + h0 * stride, run, len, stride, max);
  }
  std::fill(out0, out0 + it.heads * hd, 0.0f);
  for (int64_t p = 0; p < len; p += kAttnValueBlock) {
    const int64_t np = std::min(kAttnValueBlock, len - p);
    for (int64_t h = 0; h < it.heads; ++h)
      attnValuesAvx2(out0 + h * hd, scratch + h * stride + p, it.values + p * hd, np, hd);
  }
}

// ---- AVX-512: sixteen positions per register -------------------------------

#define VARNO_ATTN_512 __attribute__((target("avx512f,avx512dq,avx2")))

// GCC 12 takes the AVX-512 headers' deliberately undefined operands
// (_mm512_undefined_*) for uninitialised reads.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"

// The scores of H heads for one key block (kt: its first element): each
// head's sixteen dotF32 × scale into out[h], and the running maximum of
// the first `valid` lanes (a mask) into max[h]. Three heads at most: their
// 24 partial sums, the key and the products fill the 32 registers.
template <int H>
VARNO_ATTN_512 void attnScoresBlock512(const float* const* q, const float* kt, int64_t hd, __m512 scale,
                                       float* const* out, __mmask16 valid, __m512* max) {
  __m512 acc[H][8];
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k)
#pragma GCC unroll 3
    for (int h = 0; h < H; ++h) acc[h][k] = _mm512_setzero_ps();
  int64_t i = 0;
  for (; i + 8 <= hd; i += 8) {
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      __m512 key = _mm512_loadu_ps(kt + (i + k) * kAttnBlock);
      // One load of the key for every head; the queries' elements are
      // then broadcast straight from memory by the multiplications.
      asm("" : "+v"(key));
#pragma GCC unroll 3
      for (int h = 0; h < H; ++h) acc[h][k] = _mm512_add_ps(acc[h][k], _mm512_mul_ps(key, _mm512_set1_ps(q[h][i + k])));
    }
  }
  for (; i < hd; ++i) {  // dotF32 adds the tail to s0, in order
    const __m512 key = _mm512_loadu_ps(kt + i * kAttnBlock);
#pragma GCC unroll 3
    for (int h = 0; h < H; ++h) acc[h][0] = _mm512_add_ps(acc[h][0], _mm512_mul_ps(key, _mm512_set1_ps(q[h][i])));
  }
#pragma GCC unroll 3
  for (int h = 0; h < H; ++h) {
    const __m512 t23 = _mm512_add_ps(acc[h][2], acc[h][3]);
    const __m512 t45 = _mm512_add_ps(acc[h][4], acc[h][5]);
    const __m512 t67 = _mm512_add_ps(acc[h][6], acc[h][7]);
    const __m512 dot = _mm512_add_ps(t67, _mm512_add_ps(t45, _mm512_add_ps(t23, _mm512_add_ps(acc[h][1], acc[h][0]))));
    const __m512 s = _mm512_mul_ps(dot, scale);
    _mm512_storeu_ps(out[h], s);
    // As in attnMaxAvx2: a NaN score leaves the running maximum.
    max[h] = _mm512_mask_max_ps(max[h], valid, s, max[h]);
  }
}

// attnValuesAvx2 for H heads reading the same value rows, over the C
// sixteen-float columns from d (the last one cut to `last`'s lanes).
template <int H, int C>
VARNO_ATTN_512 void attnValuesBlock512(float* const* out, const float* const* w, const float* v, int64_t np, int64_t hd,
                                       int64_t d, __mmask16 last) {
  __m512 acc[H][C];
#pragma GCC unroll 4
  for (int h = 0; h < H; ++h)
#pragma GCC unroll 4
    for (int c = 0; c < C; ++c)
      acc[h][c] = _mm512_maskz_loadu_ps(c == C - 1 ? last : __mmask16(0xFFFF), out[h] + d + 16 * c);
  for (int64_t p = 0; p < np; ++p) {
    const float* row = v + p * hd + d;
    __m512 x[C];
#pragma GCC unroll 4
    for (int c = 0; c < C; ++c) x[c] = _mm512_maskz_loadu_ps(c == C - 1 ? last : __mmask16(0xFFFF), row + 16 * c);
#pragma GCC unroll 4
    for (int h = 0; h < H; ++h) {
      const __m512 wv = _mm512_set1_ps(w[h][p]);
#pragma GCC unroll 4
      for (int c = 0; c < C; ++c) acc[h][c] = _mm512_add_ps(acc[h][c], _mm512_mul_ps(x[c], wv));
    }
  }
#pragma GCC unroll 4
  for (int h = 0; h < H; ++h)
#pragma GCC unroll 4
    for (int c = 0; c < C; ++c)
      _mm512_mask_storeu_ps(out[h] + d + 16 * c, c == C - 1 ? last : __mmask16(0xFFFF), acc[h][c]);
}

// Every column of a head for H heads: four-register runs, then single
// registers, the last cut to the head's width.
template <int H>
VARNO_ATTN_512 void attnValuesHeads512(float* const* out, const float* const* w, const float* v, int64_t np,
                                       int64_t hd) {
  int64_t d = 0;
  for (; d + 64 <= hd; d += 64) attnValuesBlock512<H, 4>(out, w, v, np, hd, d, 0xFFFF);
  for (; d < hd; d += 16) {
    const int64_t left = std::min<int64_t>(16, hd - d);
    attnValuesBlock512<H, 1>(out, w, v, np, hd, d, __mmask16((1u << left) - 1));
  }
}

VARNO_ATTN_512 float attnReduceMax512(__m512 m) {
  alignas(64) float lanes[16];
  _mm512_store_ps(lanes, m);
  return largestOf(lanes, 16, -std::numeric_limits<float>::infinity());
}

VARNO_ATTN_512 void attnItemAvx512(const AttnJob& j, const AttnItem& it, float* scratch) {
  const int64_t hd = j.headDim, qDim = j.nHeads * hd, len = it.len, stride = it.rowStride;
  const __m512 scale = _mm512_set1_ps(attnScale(hd));
  const float* q0 = j.q + it.t * qDim + it.h0 * hd;
  float* out0 = j.att + it.t * qDim + it.h0 * hd;
  const int64_t blocks = stride / kAttnBlock;
  for (int64_t h0 = 0; h0 < it.heads; h0 += kAttnMaxHeads) {
    const int64_t run = std::min(kAttnMaxHeads, it.heads - h0);
    // 1. Scores, block by block, every head of the run reading the block
    // while it is cached.
    __m512 max[kAttnMaxHeads];
    const float* q[kAttnMaxHeads];
    float* rows[kAttnMaxHeads];
    for (int64_t h = 0; h < run; ++h) {
      max[h] = _mm512_set1_ps(-std::numeric_limits<float>::infinity());
      q[h] = q0 + (h0 + h) * hd;
      rows[h] = scratch + (h0 + h) * stride;
    }
    for (int64_t b = 0; b < blocks; ++b) {
      const int64_t p = b * kAttnBlock, left = len - p;
      const __mmask16 valid = left >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << left) - 1);
      const float* kt = it.keys + p * hd;
      float* at[kAttnMaxHeads];
      for (int64_t h = 0; h < run; ++h) at[h] = rows[h] + p;
      int64_t h = 0;
      for (; h + 3 <= run; h += 3) attnScoresBlock512<3>(q + h, kt, hd, scale, at + h, valid, max + h);
      if (run - h == 2) attnScoresBlock512<2>(q + h, kt, hd, scale, at + h, valid, max + h);
      if (run - h == 1) attnScoresBlock512<1>(q + h, kt, hd, scale, at + h, valid, max + h);
    }
    // 2. Weights.
    float largest[kAttnMaxHeads];
    for (int64_t h = 0; h < run; ++h) largest[h] = attnReduceMax512(max[h]);
    attnWeightsAvx2(rows[0], run, len, stride, largest);
  }
  // 3. Weighted values, four heads at a time.
  std::fill(out0, out0 + it.heads * hd, 0.0f);
  for (int64_t p = 0; p < len; p += kAttnValueBlock) {
    const int64_t np = std::min(kAttnValueBlock, len - p);
    const float* v = it.values + p * hd;
    for (int64_t h = 0; h < it.heads; h += 4) {
      float* out[4];
      const float* w[4];
      const int64_t n = std::min<int64_t>(4, it.heads - h);
      for (int64_t k = 0; k < n; ++k) out[k] = out0 + (h + k) * hd, w[k] = scratch + (h + k) * stride + p;
      switch (n) {
        case 4: attnValuesHeads512<4>(out, w, v, np, hd); break;
        case 3: attnValuesHeads512<3>(out, w, v, np, hd); break;
        case 2: attnValuesHeads512<2>(out, w, v, np, hd); break;
        default: attnValuesHeads512<1>(out, w, v, np, hd); break;
      }
    }
  }
}

#pragma GCC diagnostic pop

#undef VARNO_ATTN_512
#undef VARNO_ATTN_AVX2

#endif  // VARNO_ATTN_X86

}  // namespace

int64_t attnCachePositions(int64_t nCtx) { return roundToBlock(nCtx); }

int64_t attnCacheFloats(int64_t nLayers, int64_t nKvHeads, int64_t headDim, int64_t nCtx) {
  return nLayers * nKvHeads * attnCachePositions(nCtx) * headDim;
}

void attnCacheStoreHead(float* kCache, float* vCache, int64_t nKvHeads, int64_t headDim, int64_t nCtx, int64_t layer,
                        int64_t g, int64_t pos, const float* kg, const float* vg) {
  const int64_t first = cacheHeadStart(nKvHeads, headDim, nCtx, layer, g);
  float* keys = kCache + first;
  for (int64_t d = 0; d < headDim; ++d) keys[keyOffset(headDim, pos, d)] = kg[d];
  std::copy(vg, vg + headDim, vCache + first + pos * headDim);
}

void attnCacheStore(float* kCache, float* vCache, int64_t nKvHeads, int64_t headDim, int64_t nCtx, int64_t layer,
                    int64_t pos, const float* k, const float* v) {
  for (int64_t g = 0; g < nKvHeads; ++g)
    attnCacheStoreHead(kCache, vCache, nKvHeads, headDim, nCtx, layer, g, pos, k + g * headDim, v + g * headDim);
}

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

int64_t attnScratchFloats(int64_t headsPerItem, int64_t nCtx, int64_t headDim) {
  return headsPerItem * roundToBlock(nCtx) + headDim;
}

void attnRun(const AttnJob& j, int64_t lo, int64_t hi, float* scratch) {
#if VARNO_ATTN_X86
  // The sixteen-lane item needs AVX-512F and DQ alone: it runs wherever
  // the float tiles do, also on processors whose int8 kernels stay at AVX2.
  const KernelLevel level = kernelLevel();
  if (wideF32Kernels()) {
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
    float* keyRow = scratch + roundToBlock(j.nCtx);
    for (int64_t h = it.h0; h < it.h0 + it.heads; ++h) attnQueryScalar(j, it, h, scratch, keyRow);
  }
}

}  // namespace varno::llm
