// The row exponentials of the cross-entropy: accuracy against libm's
// exponential over the whole range a row can produce, the cut-off below
// the normal numbers, NaN, and totals of rows of every length around the
// eight lanes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/random.h"
#include "train/exp_rows.h"

namespace varno::train {
namespace {

// With one value and a maximum of 0 nothing is shifted and nothing is added up, so the total is
// exp(x) itself.
double expF64Of(float x) { return sumExpRow(&x, 1, 0.0f); }
float expF32Of(float x) {
  float e = 0.0f;
  expRowF32(&x, 1, 0.0f, &e);
  return e;
}

TEST(ExpRows, AgreeWithLibmWithinTwoUnitsInTheLastPlace) {
  RandomState rng = RandomState::seeded(11);
  std::vector<float> args{0.0f, -0.0f, -1e-30f, -1e-7f, -0.3466f, -0.3467f, -1.0f, -20.5f, -86.9f, -700.0f, -707.9f};
  // Odd k reach down to -708 for the double version, even k stay above -87 where the float version
  // is checked too.
  for (int k = 0; k < 20000; ++k) args.push_back(float(-rng.uniform() * (k % 2 ? 708.0 : 87.0)));
  for (float x : args) {
    const double want = std::exp(double(x));
    // One unit in the last place of want is epsilon times 2^ilogb(want). For want = 0.3, ilogb is
    // -2, so the bound is 2 * 2^-52 * 2^-2 = 2^-53.
    EXPECT_LE(std::fabs(expF64Of(x) - want), 2 * std::ldexp(std::numeric_limits<double>::epsilon(), std::ilogb(want)))
        << x;
    if (x > -87.0f) {
      const float wantF = std::exp(x);
      EXPECT_LE(std::fabs(expF32Of(x) - wantF),
                2 * std::ldexp(std::numeric_limits<float>::epsilon(), std::ilogb(wantF)))
          << x;
    }
  }
}

TEST(ExpRows, BelowTheNormalNumbersGiveZeroAndNaNStaysNaN) {
  const float inf = std::numeric_limits<float>::infinity();
  // e^-709 is about 1.2e-308, under the smallest normal double (2.2e-308), and must be exactly 0
  // rather than subnormal. For float the same happens at e^-88.
  for (float x : {-709.0f, -1000.0f, -inf}) EXPECT_EQ(expF64Of(x), 0.0) << x;
  for (float x : {-88.0f, -1000.0f, -inf}) EXPECT_EQ(expF32Of(x), 0.0f) << x;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(std::isnan(expF64Of(nan)));
  EXPECT_TRUE(std::isnan(expF32Of(nan)));
  // Ten values fill eight lanes and leave two over, so NaN has to be skipped in both parts.
  EXPECT_EQ(rowMaximum(std::vector<float>{nan, -3.0f, nan, -2.0f, nan, nan, nan, nan, nan, -5.0f}.data(), 10), -2.0f);
  EXPECT_EQ(rowMaximum(&nan, 1), -inf);
}

TEST(ExpRows, TotalsOfRowsAroundTheLanesMatchALongDoubleSum) {
  RandomState rng = RandomState::seeded(5);
  for (int64_t n = 0; n <= 25; ++n) {
    std::vector<float> x(static_cast<size_t>(n));
    for (float& v : x) v = float((rng.uniform() - 0.5) * 12.0);
    const float m = rowMaximum(x.data(), n);
    long double want = 0.0L;
    for (float v : x) want += std::exp((long double)(v - m));
    // At n = 0 the wanted total is 0 and the relative part of the tolerance vanishes, so an empty
    // row must total zero.
    EXPECT_NEAR(sumExpRow(x.data(), n, m), double(want), 1e-14 * double(want) + 1e-300) << n;
    std::vector<float> e(static_cast<size_t>(n));
    EXPECT_NEAR(expRowF32(x.data(), n, m, e.data()), float(want), 1e-6f * float(want)) << n;
    for (int64_t j = 0; j < n; ++j) EXPECT_NEAR(e[size_t(j)], std::exp(x[size_t(j)] - m), 1e-6f) << n;
  }
}

}  // namespace
}  // namespace varno::train
