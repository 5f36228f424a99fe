// The vector exp; see exp_row.h.
//
// The method, as the C library's expf runs it with fused multiply-adds:
//   k + r = x × 32 / ln 2, k an integer (rounded by adding 1.5 × 2^52),
//   r = fma(32 / ln 2, x, -k)
//   2^(k/32) = table[k mod 32] with k div 32 added to its exponent
//   exp(x) ≈ 2^(k/32) × (fma(fma(C0, r, C1), r², fma(C2, r, 1)))
// in float64, rounded once to float32 at the end. The table holds 2^(i/32)
// (correctly rounded) less i × 2^47 in its bit pattern, so that adding
// k × 2^47 puts k div 32 into the exponent.
#include "llm/model/exp_row.h"

#include <cmath>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#define VARNO_EXP_X86 1
#include <immintrin.h>
#endif

namespace varno::llm {

namespace {

#if VARNO_EXP_X86

constexpr double kInvLn2N = 0x1.71547652b82fep+5;  // 32 / ln 2
constexpr double kShift = 0x1.8p+52;
constexpr double kC0 = 0x1.c6af84b912394p-20;
constexpr double kC1 = 0x1.ebfce50fac4f3p-13;
constexpr double kC2 = 0x1.62e42ff0c52d6p-6;

// 2^(i/32) correctly rounded, less i × 2^47, as bits.
constexpr uint64_t expTable[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51,
    0x3fef72b83c7d517b, 0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1,
    0x3fef06fe0a31b715, 0x3feef1a7373aa9cb, 0x3feedea64c123422, 0x3feece086061892d,
    0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429, 0x3feea47eb03a5585,
    0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d,
    0x3feee89f995ad3ad, 0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069,
    0x3fef5818dcfba487, 0x3fef7c97337b9b5f, 0x3fefa4afa2a490da, 0x3fefd0765b6e4540,
};

#define VARNO_EXP_FMA __attribute__((target("avx2,fma")))

// Lanes whose top 12 bits without the sign reach 88.0f's (|x| >= 88,
// infinities, NaN) leave the main path.
VARNO_EXP_FMA inline bool expInRange(__m128 x) {
  const __m128i top = _mm_and_si128(_mm_srli_epi32(_mm_castps_si128(x), 20), _mm_set1_epi32(0x7ff));
  return _mm_movemask_epi8(_mm_cmpgt_epi32(top, _mm_set1_epi32(0x42a))) == 0;
}

VARNO_EXP_FMA inline __m128 expFour(__m128 x) {
  const __m256d xd = _mm256_cvtps_pd(x);
  const __m256d inv = _mm256_set1_pd(kInvLn2N), shift = _mm256_set1_pd(kShift);
  const __m256d kShifted = _mm256_fmadd_pd(inv, xd, shift);
  const __m256i ki = _mm256_castpd_si256(kShifted);
  const __m256d kd = _mm256_sub_pd(kShifted, shift);
  const __m256d r = _mm256_fmsub_pd(inv, xd, kd);
  const __m256i index = _mm256_and_si256(ki, _mm256_set1_epi64x(31));
  const __m256i t = _mm256_add_epi64(_mm256_i64gather_epi64(reinterpret_cast<const long long*>(expTable), index, 8),
                                     _mm256_slli_epi64(ki, 47));
  const __m256d s = _mm256_castsi256_pd(t);
  const __m256d z = _mm256_fmadd_pd(_mm256_set1_pd(kC0), r, _mm256_set1_pd(kC1));
  const __m256d r2 = _mm256_mul_pd(r, r);
  const __m256d y0 = _mm256_fmadd_pd(_mm256_set1_pd(kC2), r, _mm256_set1_pd(1.0));
  const __m256d y = _mm256_mul_pd(_mm256_fmadd_pd(z, r2, y0), s);
  return _mm256_cvtpd_ps(y);
}

VARNO_EXP_FMA void expRowFma(float* x, int64_t n) {
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 v = _mm_loadu_ps(x + i);
    if (expInRange(v)) {
      _mm_storeu_ps(x + i, expFour(v));
    } else {
      for (int64_t j = i; j < i + 4; ++j) x[j] = std::exp(x[j]);
    }
  }
  for (; i < n; ++i) x[i] = std::exp(x[i]);
}

// Probe inputs: the main range in fine steps, both ends of it and the
// values around the points where the rounded k changes.
bool expMatchesLibrary() {
  float probe[4096];
  for (int i = 0; i < 4096; ++i) probe[i] = -88.0f + 176.0f * float(i) / 4095.0f;
  probe[0] = -0.0f;
  probe[1] = 0.0f;
  probe[2] = std::nextafter(88.0f, 0.0f);
  probe[3] = -std::nextafter(88.0f, 0.0f);
  for (int i = 4; i < 64; ++i) probe[i] = float((double(i - 34) + 0.5) * 0.0216608493924982909);  // (k + 1/2) ln 2 / 32
  float got[4096];
  std::memcpy(got, probe, sizeof probe);
  expRowFma(got, 4096);
  for (int i = 0; i < 4096; ++i) {
    const float want = std::exp(probe[i]);
    if (std::memcmp(&want, &got[i], 4) != 0) return false;
  }
  return true;
}

#endif  // VARNO_EXP_X86

bool expVectorOn() {
#if VARNO_EXP_X86
  static const bool on = [] {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return false;
    return expMatchesLibrary();
  }();
  return on;
#else
  return false;
#endif
}

}  // namespace

void expRowInPlace(float* x, int64_t n) {
#if VARNO_EXP_X86
  if (expVectorOn()) {
    expRowFma(x, n);
    return;
  }
#endif
  for (int64_t i = 0; i < n; ++i) x[i] = std::exp(x[i]);
}

bool expRowVectorised() { return expVectorOn(); }

}  // namespace varno::llm
