// Row exponentials; see exp_rows.h.
//
// Both exponentials reduce the argument by Cody and Waite's split of ln 2
// (its high part has few enough bits that k × high is exact), evaluate the
// Taylor polynomial by Horner's rule on |r| <= ln 2 / 2 (degree 13 for
// float64, 7 for float32: the first term left out is below half a unit in
// the last place) and scale by 2^k built from its bits. The lane loops are
// written element by element so that the vectoriser maps each lane onto a
// vector lane without changing any element's operations.
#include "train/exp_rows.h"

#include <bit>
#include <cstddef>
#include <limits>
#include <vector>

#include "llm/parallel/clones.h"

namespace varno::train {

namespace {

constexpr int kExpLanes = 8;

// exp(r0) for r0 <= 0. Below -708 (float64) or -87 (float32) the result
// would be subnormal: 0 instead, which no total of a row of logits, at
// least 1 from its maximum, can notice.
inline double expNonPositiveF64(double r0) {
  const double rc = r0 >= -708.0 ? r0 : -708.0;  // NaN too: kept finite until the end
  const double t = rc * 1.4426950408889634 + 6755399441055744.0;
  const double kd = t - 6755399441055744.0;
  const double r = (rc - kd * 6.93147180369123816490e-01) - kd * 1.90821492927058770002e-10;
  double p = 1.0 / 6227020800.0;
  p = p * r + 1.0 / 479001600.0;
  p = p * r + 1.0 / 39916800.0;
  p = p * r + 1.0 / 3628800.0;
  p = p * r + 1.0 / 362880.0;
  p = p * r + 1.0 / 40320.0;
  p = p * r + 1.0 / 5040.0;
  p = p * r + 1.0 / 720.0;
  p = p * r + 1.0 / 120.0;
  p = p * r + 1.0 / 24.0;
  p = p * r + 1.0 / 6.0;
  p = p * r + 0.5;
  p = p * r + 1.0;
  p = p * r + 1.0;
  const int32_t k = int32_t(kd);
  const double scale = std::bit_cast<double>(uint64_t(int64_t(k) + 1023) << 52);
  const double y = p * scale;
  const double z = r0 >= -708.0 ? y : 0.0;
  return r0 != r0 ? r0 : z;
}

inline float expNonPositiveF32(float r0) {
  const float rc = r0 >= -87.0f ? r0 : -87.0f;
  const float t = rc * 1.44269504f + 12582912.0f;
  const float kd = t - 12582912.0f;
  const float r = (rc - kd * 0.693359375f) - kd * -2.12194440e-4f;
  float p = 1.0f / 5040.0f;
  p = p * r + 1.0f / 720.0f;
  p = p * r + 1.0f / 120.0f;
  p = p * r + 1.0f / 24.0f;
  p = p * r + 1.0f / 6.0f;
  p = p * r + 0.5f;
  p = p * r + 1.0f;
  p = p * r + 1.0f;
  const int32_t k = int32_t(kd);
  const float scale = std::bit_cast<float>(uint32_t(k + 127) << 23);
  const float y = p * scale;
  const float z = r0 >= -87.0f ? y : 0.0f;
  return r0 != r0 ? r0 : z;
}

template <class T>
T joinLanes(const T* lane) {
  return ((lane[0] + lane[1]) + (lane[2] + lane[3])) + ((lane[4] + lane[5]) + (lane[6] + lane[7]));
}

}  // namespace

VARNO_KERNEL_CLONES float rowMaximum(const float* x, int64_t n) {
  float lane[kExpLanes];
  for (float& l : lane) l = -std::numeric_limits<float>::infinity();
  int64_t j = 0;
  for (; j + kExpLanes <= n; j += kExpLanes)
    for (int l = 0; l < kExpLanes; ++l) lane[l] = x[j + l] > lane[l] ? x[j + l] : lane[l];
  float m = lane[0];
  for (int l = 1; l < kExpLanes; ++l) m = lane[l] > m ? lane[l] : m;
  for (; j < n; ++j) m = x[j] > m ? x[j] : m;
  return m;
}

// The exponentials go through a buffer of the row first: a loop of one
// element per step is what the vectoriser maps onto vector lanes.
namespace {

VARNO_KERNEL_CLONES void expRowIntoF64(const float* __restrict x, int64_t n, float m, double* __restrict out) {
  for (int64_t j = 0; j < n; ++j) out[j] = expNonPositiveF64(double(x[j] - m));
}

VARNO_KERNEL_CLONES void expRowIntoF32(const float* __restrict x, int64_t n, float m, float* __restrict out) {
  for (int64_t j = 0; j < n; ++j) out[j] = expNonPositiveF32(x[j] - m);
}

template <class T>
T sumInLanes(const T* v, int64_t n) {
  T lane[kExpLanes] = {};
  int64_t j = 0;
  for (; j + kExpLanes <= n; j += kExpLanes)
    for (int l = 0; l < kExpLanes; ++l) lane[l] += v[j + l];
  T s = joinLanes(lane);
  for (; j < n; ++j) s += v[j];
  return s;
}

}  // namespace

double sumExpRow(const float* x, int64_t n, float m) {
  thread_local std::vector<double> e;
  e.resize(std::size_t(n));
  expRowIntoF64(x, n, m, e.data());
  return sumInLanes(e.data(), n);
}

float expRowF32(const float* x, int64_t n, float m, float* e) {
  expRowIntoF32(x, n, m, e);
  return sumInLanes(e, n);
}

}  // namespace varno::train
