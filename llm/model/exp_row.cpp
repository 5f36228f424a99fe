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

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "llm/quant/f32_tiles.h"
#include "llm/quant/kernels.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define VARNO_EXP_X86 1
#include <immintrin.h>
#endif

namespace varno::llm {

namespace {

enum class ExpPath : uint8_t { scalar, fma4, avx512 };

// The values the vector paths leave, and every value without them.
void expScalar(float* x, int64_t n, float shift) {
  for (int64_t i = 0; i < n; ++i) x[i] = std::exp(x[i] - shift);
}

#if VARNO_EXP_X86

constexpr double kInvLn2N = 0x1.71547652b82fep+5;  // 32 / ln 2
constexpr double kShift = 0x1.8p+52;
constexpr double kC0 = 0x1.c6af84b912394p-20;
constexpr double kC1 = 0x1.ebfce50fac4f3p-13;
constexpr double kC2 = 0x1.62e42ff0c52d6p-6;

// 2^(i/32) correctly rounded, less i × 2^47, as bits.
constexpr uint64_t expTable[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51, 0x3fef72b83c7d517b,
    0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1, 0x3fef06fe0a31b715, 0x3feef1a7373aa9cb,
    0x3feedea64c123422, 0x3feece086061892d, 0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429,
    0x3feea47eb03a5585, 0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d, 0x3feee89f995ad3ad,
    0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069, 0x3fef5818dcfba487, 0x3fef7c97337b9b5f,
    0x3fefa4afa2a490da, 0x3fefd0765b6e4540,
};

// Inputs below this give zero in the C library (its result would round
// below the smallest subnormal); minus infinity too.
constexpr float kUnderflow = -0x1.9fe368p6f;

#define VARNO_EXP_FMA __attribute__((target("avx2,fma")))
#define VARNO_EXP_512 __attribute__((target("avx512f,avx512dq,avx2,fma")))

// True when every lane takes the vector path: below 88 (NaN, infinity and
// the overflow range go to std::exp one by one).
VARNO_EXP_FMA inline bool expFourInRange(__m128 x) {
  return _mm_movemask_ps(_mm_cmplt_ps(x, _mm_set1_ps(88.0f))) == 0xF;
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
  // The underflowing lanes were computed from nonsense; the library's
  // answer for them is +0.
  return _mm_andnot_ps(_mm_cmplt_ps(x, _mm_set1_ps(kUnderflow)), _mm256_cvtpd_ps(y));
}

VARNO_EXP_FMA void expRowFma(float* x, int64_t n, float shift) {
  const __m128 by = _mm_set1_ps(shift);
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 v = _mm_sub_ps(_mm_loadu_ps(x + i), by);
    if (expFourInRange(v))
      _mm_storeu_ps(x + i, expFour(v));
    else
      expScalar(x + i, 4, shift);
  }
  expScalar(x + i, n - i, shift);
}

// GCC 12 takes the AVX-512 headers' deliberately undefined operands
// (_mm512_undefined_*) for uninitialised reads.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"

// The same method, eight lanes of float64 at a time; the table is held in
// four registers and read by two two-register permutes.
VARNO_EXP_512 inline __m256 expEight(__m256 x, const __m512i table[4]) {
  const __m512d xd = _mm512_cvtps_pd(x);
  const __m512d inv = _mm512_set1_pd(kInvLn2N), shift = _mm512_set1_pd(kShift);
  const __m512d kShifted = _mm512_fmadd_pd(inv, xd, shift);
  const __m512i ki = _mm512_castpd_si512(kShifted);
  const __m512d kd = _mm512_sub_pd(kShifted, shift);
  const __m512d r = _mm512_fmsub_pd(inv, xd, kd);
  const __m512i low = _mm512_permutex2var_epi64(table[0], ki, table[1]);
  const __m512i high = _mm512_permutex2var_epi64(table[2], ki, table[3]);
  const __m512i entry = _mm512_mask_mov_epi64(low, _mm512_test_epi64_mask(ki, _mm512_set1_epi64(16)), high);
  const __m512d s = _mm512_castsi512_pd(_mm512_add_epi64(entry, _mm512_slli_epi64(ki, 47)));
  const __m512d z = _mm512_fmadd_pd(_mm512_set1_pd(kC0), r, _mm512_set1_pd(kC1));
  const __m512d r2 = _mm512_mul_pd(r, r);
  const __m512d y0 = _mm512_fmadd_pd(_mm512_set1_pd(kC2), r, _mm512_set1_pd(1.0));
  const __m512d y = _mm512_mul_pd(_mm512_fmadd_pd(z, r2, y0), s);
  return _mm512_cvtpd_ps(y);
}

// Up to 64 runs of sixteen values from x: each run wholly below 88 gets
// its exps; the others are left as they are and reported by their bits in
// the result. No call in this loop, so the constants stay in registers.
VARNO_EXP_512 inline __attribute__((always_inline)) uint64_t expRuns512(float* x, int64_t runs, __m512 by,
                                                                        const __m512i table[4]) {
  uint64_t skipped = 0;
  for (int64_t r = 0; r < runs; ++r) {
    float* at = x + 16 * r;
    const __m512 v = _mm512_sub_ps(_mm512_loadu_ps(at), by);
    if (_mm512_cmp_ps_mask(v, _mm512_set1_ps(88.0f), _CMP_LT_OQ) != 0xFFFF) {
      skipped |= uint64_t(1) << r;
      continue;
    }
    const __m512 y = _mm512_insertf32x8(_mm512_castps256_ps512(expEight(_mm512_castps512_ps256(v), table)),
                                        expEight(_mm512_extractf32x8_ps(v, 1), table), 1);
    const __mmask16 tiny = _mm512_cmp_ps_mask(v, _mm512_set1_ps(kUnderflow), _CMP_LT_OQ);
    _mm512_storeu_ps(at, _mm512_maskz_mov_ps(__mmask16(~tiny), y));
  }
  return skipped;
}

VARNO_EXP_512 void expRow512(float* x, int64_t n, float shift) {
  __m512i table[4];
  for (int i = 0; i < 4; ++i) table[i] = _mm512_loadu_si512(expTable + 8 * i);
  const __m512 by = _mm512_set1_ps(shift);
  int64_t i = 0;
  while (i + 16 <= n) {
    const int64_t runs = std::min<int64_t>(64, (n - i) / 16);
    uint64_t skipped = expRuns512(x + i, runs, by, table);
    // Runs holding NaN, an infinity or a value from 88 up: one by one.
    for (; skipped != 0; skipped &= skipped - 1) expScalar(x + i + 16 * __builtin_ctzll(skipped), 16, shift);
    i += 16 * runs;
  }
  expScalar(x + i, n - i, shift);
}

#pragma GCC diagnostic pop

void expRowWith(ExpPath path, float* x, int64_t n, float shift) {
  if (path == ExpPath::avx512)
    expRow512(x, n, shift);
  else if (path == ExpPath::fma4)
    expRowFma(x, n, shift);
  else
    expScalar(x, n, shift);
}

// Probe inputs: the main range in fine steps, both ends of it, the range
// where results are subnormal, the values around the points where the
// rounded k changes, and below the underflow point.
bool expMatchesLibrary(ExpPath path) {
  constexpr int kProbe = 4096;
  float probe[kProbe];
  for (int i = 0; i < kProbe; ++i) probe[i] = -88.0f + 176.0f * float(i) / float(kProbe - 1);
  probe[0] = -0.0f;
  probe[1] = 0.0f;
  probe[2] = std::nextafter(88.0f, 0.0f);
  probe[3] = -std::nextafter(88.0f, 0.0f);
  for (int i = 4; i < 64; ++i) probe[i] = float((double(i - 34) + 0.5) * 0.0216608493924982909);  // (k + 1/2) ln 2 / 32
  for (int i = 64; i < 320; ++i) probe[i] = -88.0f - 16.0f * float(i - 64) / 255.0f;              // -88 .. -104
  probe[320] = kUnderflow;
  probe[321] = std::nextafter(kUnderflow, 0.0f);
  probe[322] = std::nextafter(kUnderflow, -200.0f);
  probe[323] = -1e30f;
  probe[324] = -std::numeric_limits<float>::infinity();
  float got[kProbe];
  std::memcpy(got, probe, sizeof probe);
  expRowWith(path, got, kProbe, 0.0f);
  for (int i = 0; i < kProbe; ++i) {
    const float want = std::exp(probe[i]);
    if (std::memcmp(&want, &got[i], 4) != 0) return false;
  }
  return true;
}

#endif  // VARNO_EXP_X86

// Each vector path is checked once, at its first use; the level in force
// (kernelLevel, which tests lower) chooses among those that passed.
ExpPath expPath() {
#if VARNO_EXP_X86
  static const bool fma4 =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && expMatchesLibrary(ExpPath::fma4);
  if (kernelLevel() < KernelLevel::klAvx2) return ExpPath::scalar;
  // Sixteen lanes wherever the float tiles take them (AVX-512F and DQ; no
  // int8 instruction needed).
  if (wideF32Kernels()) {
    static const bool wide = fma4 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                             expMatchesLibrary(ExpPath::avx512);
    if (wide) return ExpPath::avx512;
  }
  return fma4 ? ExpPath::fma4 : ExpPath::scalar;
#else
  return ExpPath::scalar;
#endif
}

}  // namespace

void expRowShifted(float* x, int64_t n, float shift) {
#if VARNO_EXP_X86
  expRowWith(expPath(), x, n, shift);
#else
  expScalar(x, n, shift);
#endif
}

bool expRowVectorised() {
#if VARNO_EXP_X86
  return expPath() != ExpPath::scalar;
#else
  return false;
#endif
}

}  // namespace varno::llm
