// Invariants: each encoder writes every byte of its block (fields zeroed
// before bits are or-ed in); all arithmetic is float32 with separate
// multiplications and additions, in the order the decoders undo.
#include "llm/quant/quantize.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace varno::llm {

namespace {

inline void wr16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v & 0xFF);
  p[1] = uint8_t(v >> 8);
}

inline void wr32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Conversion toward zero that cannot overflow: NaN gives 0, values beyond
// the 64-bit range saturate (the encoders clamp far below that anyway).
inline int64_t truncInt(float x) {
  if (!(x == x)) return 0;
  if (x >= 9.2233720368547758e18f) return std::numeric_limits<int64_t>::max();
  if (x <= -9.2233720368547758e18f) return std::numeric_limits<int64_t>::min();
  return int64_t(x);
}

inline float inverse(float d) { return d != 0.0f ? 1.0f / d : 0.0f; }

// The searches below keep eight running maxima (lanes i mod 8) instead of
// one: a single chain of 32 dependent compares is what bounded the
// encoders' speed. n is a multiple of 8. `a > m ? a : m` skips NaN as the
// one-chain loop did.
constexpr int kLanes = 8;

// The value of largest magnitude, first one on ties; (0, 0) for a block of
// zeros or NaN. n is 16 or 32. In SSE2 (every x86-64 has it): MAXPS(a, m)
// is `a > m ? a : m` and MINPS(a, m) is `a < m ? a : m`, so NaN is skipped
// as a scalar loop would. The largest and the smallest value settle it
// unless they are opposite numbers (a tie of signs), which alone needs the
// position of the first one: a bit mask, without a branch per value.
inline void signedMax(const float* x, int n, float& amax, float& max) {
  __m128 hi0 = _mm_setzero_ps(), hi1 = _mm_setzero_ps(), lo0 = _mm_setzero_ps(), lo1 = _mm_setzero_ps();
  for (int i = 0; i < n; i += 8) {
    const __m128 a = _mm_loadu_ps(x + i), b = _mm_loadu_ps(x + i + 4);
    hi0 = _mm_max_ps(a, hi0);
    hi1 = _mm_max_ps(b, hi1);
    lo0 = _mm_min_ps(a, lo0);
    lo1 = _mm_min_ps(b, lo1);
  }
  __m128 h = _mm_max_ps(hi0, hi1), l = _mm_min_ps(lo0, lo1);
  h = _mm_max_ps(h, _mm_shuffle_ps(h, h, _MM_SHUFFLE(1, 0, 3, 2)));
  h = _mm_max_ps(h, _mm_shuffle_ps(h, h, _MM_SHUFFLE(2, 3, 0, 1)));
  l = _mm_min_ps(l, _mm_shuffle_ps(l, l, _MM_SHUFFLE(1, 0, 3, 2)));
  l = _mm_min_ps(l, _mm_shuffle_ps(l, l, _MM_SHUFFLE(2, 3, 0, 1)));
  const float hv = _mm_cvtss_f32(h), lv = -_mm_cvtss_f32(l);  // both >= 0
  if (hv != lv) {
    amax = hv > lv ? hv : lv;
    max = hv > lv ? hv : -lv;
    return;
  }
  amax = hv;
  if (!(amax > 0.0f)) {
    max = 0.0f;
    return;
  }
  const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)), m = _mm_set1_ps(amax);
  uint32_t at = 0;
  for (int i = 0; i < n; i += 4)
    at |= uint32_t(_mm_movemask_ps(_mm_cmpeq_ps(_mm_and_ps(_mm_loadu_ps(x + i), absMask), m))) << i;
  max = x[std::countr_zero(at)];
}

// Smallest and largest values, NaN skipped (+inf and -inf when all are
// NaN). Of equal values the first one is kept, which only shows for zeros:
// -0 and +0 compare equal but keep their sign in the block.
inline void minMax(const float* x, int n, float& lo, float& hi) {
  float l[kLanes], h[kLanes];
  for (int k = 0; k < kLanes; ++k) {
    l[k] = std::numeric_limits<float>::infinity();
    h[k] = -std::numeric_limits<float>::infinity();
  }
  for (int i = 0; i < n; i += kLanes)
    for (int k = 0; k < kLanes; ++k) {
      const float v = x[i + k];
      l[k] = v < l[k] ? v : l[k];
      h[k] = v > h[k] ? v : h[k];
    }
  lo = l[0];
  hi = h[0];
  for (int k = 1; k < kLanes; ++k) {
    lo = l[k] < lo ? l[k] : lo;
    hi = h[k] > hi ? h[k] : hi;
  }
  auto firstZero = [&](float& z) {
    for (int i = 0; i < n; ++i)
      if (x[i] == 0.0f) {
        z = x[i];
        return;
      }
  };
  if (lo == 0.0f) firstZero(lo);
  if (hi == 0.0f) firstZero(hi);
}

// The fifth bits of 32 five-bit quants, and their low nibbles at qs.
inline uint32_t packQ5(const int32_t* q0, const int32_t* q1, uint8_t* qs) {
  uint32_t qh = 0;
  for (int j = 0; j < 16; ++j) {
    qs[j] = uint8_t((q0[j] & 0x0F) | ((q1[j] & 0x0F) << 4));
    qh |= uint32_t((q0[j] >> 4) & 1) << j;
    qh |= uint32_t((q1[j] >> 4) & 1) << (j + 16);
  }
  return qh;
}

// Q4_0 and Q5_0 (withMin false: d = max / -8 or -16, quants around their
// zero point 8 or 16) and Q4_1 and Q5_1 (withMin true: d = (max - min) /
// 15 or 31, quants from the minimum, which is stored after d). A quant is
// min(qmax, truncate((x - lo) × id + bias)); lo is 0 for the first pair,
// and x - 0 is x exactly.
// Compiled once per type, so that each loop knows its constants.
template <int bits, bool withMin>
void encode32(const float* x, uint8_t* y) {
  const int qmax = (1 << bits) - 1;
  float d, lo = 0.0f, bias;
  if (withMin) {
    float hi;
    minMax(x, 32, lo, hi);
    d = (hi - lo) / float(qmax);
    bias = 0.5f;
  } else {
    float amax, max;
    signedMax(x, 32, amax, max);
    d = max * (bits == 4 ? -0.125f : -0.0625f);
    bias = bits == 4 ? 8.5f : 16.5f;
  }
  const float id = inverse(d);
  wr16(y, floatToHalf(d));
  uint8_t* p = y + 2;
  if (withMin) {
    wr16(p, floatToHalf(lo));
    p += 2;
  }
  // min(qmax, truncInt(v)) in float lanes: clamping before truncating
  // gives the same quant (qmax is an integer and truncation is monotonic),
  // NaN gives 0 as before, and the lower clamp only meets -inf (from an
  // infinite inverse scale), whose low bits are 0 either way. The loop then
  // vectorises.
  if constexpr (bits == 4) {
    // The same steps four lanes at a time; the saturating packs keep 0..15
    // and turn the -inf case's INT32_MIN into 0, its low bits.
    const __m128 vlo = _mm_set1_ps(lo), vid = _mm_set1_ps(id), vbias = _mm_set1_ps(bias);
    const __m128 vmax = _mm_set1_ps(float(qmax)), vmin = _mm_set1_ps(-2147483648.0f);
    __m128i q4[8];
    for (int k = 0; k < 8; ++k) {
      __m128 v = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(x + 4 * k), vlo), vid), vbias);
      v = _mm_and_ps(v, _mm_cmpeq_ps(v, v));
      q4[k] = _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(vmax, v), vmin));
    }
    const __m128i low = _mm_packus_epi16(_mm_packs_epi32(q4[0], q4[1]), _mm_packs_epi32(q4[2], q4[3]));
    const __m128i high = _mm_packus_epi16(_mm_packs_epi32(q4[4], q4[5]), _mm_packs_epi32(q4[6], q4[7]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(low, _mm_slli_epi16(high, 4)));
    return;
  }
  int32_t q[32];
  for (int i = 0; i < 32; ++i) {
    float v = (x[i] - lo) * id + bias;
    v = v == v ? v : 0.0f;
    v = std::max(std::min(v, float(qmax)), -2147483648.0f);
    q[i] = int32_t(v);
  }
  wr32(p, packQ5(q, q + 16, p + 4));
}

void encodeQ8_0(const float* x, uint8_t* y) {
  float amax, max;
  signedMax(x, 32, amax, max);
  const float d = amax / 127.0f;
  const float id = inverse(d);
  wr16(y, floatToHalf(d));
  // clamp(nearestInt(v), -127, 127) in float lanes: clamping first gives
  // the same result (the bounds are integers and rounding is monotonic),
  // and then every step is exact and vectorises.
  int8_t q[32];
  for (int j = 0; j < 32; ++j) {
    float v = x[j] * id;
    v = v == v ? v : 0.0f;
    v = std::min(std::max(v, -127.0f), 127.0f);
    const float t = float(int32_t(v));
    const float away = std::fabs(v - t) >= 0.5f ? std::copysign(1.0f, v) : 0.0f;
    q[j] = int8_t(int32_t(t + away));
  }
  std::memcpy(y + 2, q, 32);
}

// Q4_K (nmax 15) and Q5_K (nmax 31): 6-bit sub-block scales and mins.
void encodeK45(const float* x, uint8_t* y, int nmax) {
  float scale[8], mn[8];
  for (int s = 0; s < 8; ++s) {
    float lo = 0.0f, hi = -std::numeric_limits<float>::infinity();
    for (int i = 0; i < 32; ++i) {
      const float v = x[32 * s + i];
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
    const float sc = (hi - lo) / float(nmax);
    scale[s] = sc > 0.0f ? sc : 0.0f;
    mn[s] = -lo;
  }
  float maxScale = 0.0f, maxMin = 0.0f;
  for (int s = 0; s < 8; ++s) {
    if (scale[s] > maxScale) maxScale = scale[s];
    if (mn[s] > maxMin) maxMin = mn[s];
  }
  const float iScale = maxScale > 0.0f ? 63.0f / maxScale : 0.0f;
  const float iMin = maxMin > 0.0f ? 63.0f / maxMin : 0.0f;
  uint8_t ls[8], lm[8];
  for (int s = 0; s < 8; ++s) {
    ls[s] = uint8_t(std::min<int64_t>(63, nearestInt(scale[s] * iScale)));
    lm[s] = uint8_t(std::min<int64_t>(63, nearestInt(mn[s] * iMin)));
  }
  const float d = maxScale / 63.0f;
  const float dmin = maxMin / 63.0f;
  wr16(y, floatToHalf(d));
  wr16(y + 2, floatToHalf(dmin));
  uint8_t* sc = y + 4;
  std::memset(sc, 0, 12);
  for (int s = 0; s < 8; ++s) {
    if (s < 4) {
      sc[s] = ls[s];
      sc[s + 4] = lm[s];
    } else {
      sc[s + 4] = uint8_t((ls[s] & 0x0F) | ((lm[s] & 0x0F) << 4));
      sc[s - 4] |= uint8_t((ls[s] >> 4) << 6);
      sc[s] |= uint8_t((lm[s] >> 4) << 6);
    }
  }
  const float d2 = halfToFloat(floatToHalf(d));
  const float dmin2 = halfToFloat(floatToHalf(dmin));
  uint8_t L[256];
  for (int s = 0; s < 8; ++s) {
    const float ds = float(ls[s]) * d2;
    const float ms = float(lm[s]) * dmin2;
    for (int i = 0; i < 32; ++i) {
      const int64_t q = ds > 0.0f ? nearestInt((x[32 * s + i] + ms) / ds) : 0;
      L[32 * s + i] = uint8_t(std::clamp<int64_t>(q, 0, nmax));
    }
  }
  if (nmax == 15) {
    uint8_t* qs = y + 16;
    for (int k = 0; k < 4; ++k)
      for (int l = 0; l < 32; ++l) qs[32 * k + l] = uint8_t(L[64 * k + l] | (L[64 * k + 32 + l] << 4));
    return;
  }
  uint8_t* qh = y + 16;
  uint8_t* ql = y + 48;
  std::memset(qh, 0, 32);
  for (int k = 0; k < 4; ++k) {
    for (int l = 0; l < 32; ++l) {
      int a = L[64 * k + l], b = L[64 * k + 32 + l];
      if (a > 15) {
        a -= 16;
        qh[l] |= uint8_t(1u << (2 * k));
      }
      if (b > 15) {
        b -= 16;
        qh[l] |= uint8_t(2u << (2 * k));
      }
      ql[32 * k + l] = uint8_t(a | (b << 4));
    }
  }
}

void encodeQ6_K(const float* x, uint8_t* y) {
  float scale[16];
  float g = 0.0f;
  for (int s = 0; s < 16; ++s) {
    float amax, max;
    signedMax(x + 16 * s, 16, amax, max);
    scale[s] = amax / 31.0f;
    if (scale[s] > g) g = scale[s];
  }
  float iScale = 0.0f, d = 0.0f;
  if (g > 0.0f) {
    iScale = 127.0f / g;
    d = 1.0f / iScale;
  }
  wr16(y + 208, floatToHalf(d));
  const float d2 = halfToFloat(floatToHalf(d));
  uint8_t L[256];
  for (int s = 0; s < 16; ++s) {
    const int64_t ls = std::clamp<int64_t>(nearestInt(scale[s] * iScale), -128, 127);
    y[192 + s] = uint8_t(int8_t(ls));
    const float ds = float(ls) * d2;
    for (int i = 0; i < 16; ++i) {
      const int64_t q = ds != 0.0f ? nearestInt(x[16 * s + i] / ds) : 0;
      L[16 * s + i] = uint8_t(std::clamp<int64_t>(q, -32, 31) + 32);
    }
  }
  for (int h = 0; h < 2; ++h) {
    uint8_t* ql = y + 64 * h;
    uint8_t* qh = y + 128 + 32 * h;
    const uint8_t* l4 = L + 128 * h;
    for (int l = 0; l < 32; ++l) {
      const int a = l4[l], b = l4[32 + l], c = l4[64 + l], e = l4[96 + l];
      ql[l] = uint8_t((a & 0x0F) | ((c & 0x0F) << 4));
      ql[32 + l] = uint8_t((b & 0x0F) | ((e & 0x0F) << 4));
      qh[l] = uint8_t((a >> 4) | ((b >> 4) << 2) | ((c >> 4) << 4) | ((e >> 4) << 6));
    }
  }
}

}  // namespace

// roundf without the library call: below 2^23 the distance to the
// truncated value is exact, so comparing it with one half decides.
int64_t nearestInt(float x) {
  if (!(std::fabs(x) < 8388608.0f)) return truncInt(x);  // integral already, or NaN
  const float t = float(int32_t(x));
  // Branch-free: random data would make the branch a coin toss.
  const float away = std::fabs(x - t) >= 0.5f ? std::copysign(1.0f, x) : 0.0f;
  return int64_t(t + away);
}

void quantizeBlock(GgmlType t, const float* x, uint8_t* dst) {
  switch (t) {
    case GgmlType::gtQ4_0: return encode32<4, false>(x, dst);
    case GgmlType::gtQ4_1: return encode32<4, true>(x, dst);
    case GgmlType::gtQ5_0: return encode32<5, false>(x, dst);
    case GgmlType::gtQ5_1: return encode32<5, true>(x, dst);
    case GgmlType::gtQ8_0: return encodeQ8_0(x, dst);
    case GgmlType::gtQ4_K: return encodeK45(x, dst, 15);
    case GgmlType::gtQ5_K: return encodeK45(x, dst, 31);
    case GgmlType::gtQ6_K: return encodeQ6_K(x, dst);
    default: throw QuantError("quantification non supportée : " + ggmlTypeName(t));
  }
}

void quantizeRow(GgmlType t, const float* x, void* dst, int64_t n) {
  auto* out = static_cast<uint8_t*>(dst);
  switch (t) {
    case GgmlType::gtF32:
      if (n > 0) std::memcpy(out, x, size_t(n) * 4);
      return;
    case GgmlType::gtF16:
      for (int64_t i = 0; i < n; ++i) wr16(out + 2 * i, floatToHalf(x[i]));
      return;
    case GgmlType::gtBF16:
      for (int64_t i = 0; i < n; ++i) wr16(out + 2 * i, floatToBf16(x[i]));
      return;
    default: break;
  }
  const int bs = blockSize(t);
  if (bs == 0) throw QuantError("quantification non supportée : " + ggmlTypeName(t));
  if (n % bs != 0) throw QuantError("longueur non multiple de " + std::to_string(bs));
  const int bytes = typeSize(t);
  // The common types loop over their encoder directly, not through the
  // per-block switch.
  auto each = [&](auto encode) {
    for (int64_t b = 0; b < n / bs; ++b) encode(x + b * bs, out + b * bytes);
  };
  switch (t) {
    case GgmlType::gtQ4_0: return each(encode32<4, false>);
    case GgmlType::gtQ8_0: return each(encodeQ8_0);
    default: break;
  }
  for (int64_t b = 0; b < n / bs; ++b) quantizeBlock(t, x + b * bs, out + b * bytes);
}

std::vector<uint8_t> quantize(GgmlType t, const std::vector<float>& x) {
  const int64_t n = int64_t(x.size());
  std::vector<uint8_t> out(size_t(rowBytes(t, n)), 0);
  if (n > 0) quantizeRow(t, x.data(), out.data(), n);
  return out;
}

GgmlType parseGgmlType(std::string_view name) {
  static constexpr std::pair<std::string_view, GgmlType> kNames[] = {
      {"f32", GgmlType::gtF32},   {"f16", GgmlType::gtF16},   {"bf16", GgmlType::gtBF16}, {"q4_0", GgmlType::gtQ4_0},
      {"q4_1", GgmlType::gtQ4_1}, {"q5_0", GgmlType::gtQ5_0}, {"q5_1", GgmlType::gtQ5_1}, {"q8_0", GgmlType::gtQ8_0},
      {"q2_k", GgmlType::gtQ2_K}, {"q3_k", GgmlType::gtQ3_K}, {"q4_k", GgmlType::gtQ4_K}, {"q5_k", GgmlType::gtQ5_K},
      {"q6_k", GgmlType::gtQ6_K}};
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  for (const auto& [n, t] : kNames)
    if (lower == n) return t;
  throw QuantError("type inconnu : " + std::string(name));
}

double bitsPerWeight(GgmlType t) {
  const int bs = blockSize(t);
  if (bs == 0) return std::numeric_limits<double>::quiet_NaN();
  return 8.0 * double(typeSize(t)) / double(bs);
}

}  // namespace varno::llm
