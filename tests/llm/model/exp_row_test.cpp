// The row exp against std::exp, bit for bit: a sweep of every 61st float
// pattern over both signs' main range and the negative values whose
// results are subnormal or zero, the range's edges and the values that
// leave it, in rows whose lengths leave tails of every size, with and
// without a shift.
#include "llm/model/exp_row.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "llm/quant/f32_tiles.h"
#include "llm/quant/kernels.h"

namespace varno::llm {
namespace {

uint32_t bitsOf(float v) {
  uint32_t b = 0;
  std::memcpy(&b, &v, 4);
  return b;
}

float floatOf(uint32_t b) {
  float v = 0;
  std::memcpy(&v, &b, 4);
  return v;
}

// Runs the row exp over x (less shift) and counts the outputs whose bits
// differ from std::exp's; the first few go to the log.
int64_t mismatches(std::vector<float> x, float shift = 0.0f) {
  std::vector<float> got = x;
  expRowShifted(got.data(), int64_t(got.size()), shift);
  int64_t bad = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const float want = std::exp(x[i] - shift);
    if (bitsOf(want) != bitsOf(got[i]) && !(std::isnan(want) && std::isnan(got[i]))) {
      if (++bad <= 5) ADD_FAILURE() << "exp(" << x[i] << ") : " << got[i] << " au lieu de " << want;
    }
  }
  return bad;
}

void sameBitsOverTheWholeRange() {
  std::vector<float> x;
  // Up to 89: the main range and a little past its edge; on the negative
  // side on to 105, past the point where results underflow to zero.
  for (uint32_t sign : {0u, 0x80000000u}) {
    const uint32_t top = bitsOf(sign != 0 ? 105.0f : 89.0f);
    x.clear();
    for (uint32_t b = 0; b <= top; b += 61) x.push_back(floatOf(b | sign));
    EXPECT_EQ(mismatches(x), 0) << "signe " << sign;
  }
  // A shift rounds the difference to float32 before the exp.
  x.clear();
  for (int i = 0; i < 4000; ++i) x.push_back(-60.0f + 0.0317f * float(i));
  for (float shift : {0.1f, 1e-7f, 70.0f, -30.0f}) EXPECT_EQ(mismatches(x, shift), 0) << shift;
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> edges{0.0f,
                                 -0.0f,
                                 88.0f,
                                 -88.0f,
                                 std::nextafter(88.0f, 0.0f),
                                 std::nextafter(-88.0f, 0.0f),
                                 88.7f,
                                 89.0f,
                                 -103.9f,
                                 -104.0f,
                                 -150.0f,
                                 1e-40f,
                                 -1e-40f,
                                 inf,
                                 -inf,
                                 std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::max(),
                                 -std::numeric_limits<float>::max()};
  EXPECT_EQ(mismatches(edges), 0);
  // One value out of range among in-range ones, at every place of a group
  // and of the tail.
  for (size_t len = 1; len <= 40; ++len)
    for (size_t at = 0; at < len; ++at)
      for (float odd : {-inf, 90.0f, std::numeric_limits<float>::quiet_NaN()}) {
        std::vector<float> row(len, -1.25f);
        row[at] = odd;
        EXPECT_EQ(mismatches(row), 0) << len << " " << at << " " << odd;
      }
  // A long row with values out of range here and there, in every run of
  // sixteen of the first few and once far in.
  std::vector<float> row(3000);
  for (size_t i = 0; i < row.size(); ++i) row[i] = -0.01f * float(i % 700);
  for (size_t i = 0; i < 200; i += 17) row[i] = 100.0f;
  row[2047] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(mismatches(row), 0);
}

// Every kernel level the machine has, with and without the sixteen-lane
// float road (which AVX-512F alone opens, also at the AVX2 level): each
// runs its own vector path.
TEST(ExpRow, SameBitsAsTheLibraryOverTheWholeRange) {
  for (KernelLevel level : {KernelLevel::klScalar, KernelLevel::klAvx2, KernelLevel::klAvx512}) {
    if (uint8_t(level) > uint8_t(bestKernelLevel())) continue;
    setKernelLevel(level);
    for (bool wide : {false, true}) {
      if (!detail::allowWideF32Tiles(wide) && wide) continue;
      SCOPED_TRACE("niveau " + std::to_string(int(level)) + (wide ? ", seize voies" : ""));
      sameBitsOverTheWholeRange();
    }
  }
  detail::allowWideF32Tiles(true);
  setKernelLevel(bestKernelLevel());
  RecordProperty("vectorise", expRowVectorised() ? "oui" : "non");
}

}  // namespace
}  // namespace varno::llm
