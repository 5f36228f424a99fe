// The row exp against std::exp, bit for bit: a sweep of every 61st float
// pattern over both signs' main range, the range's edges and the values
// that leave it, in rows whose lengths leave tails of every size.
#include "llm/model/exp_row.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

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

// Runs the row exp over x and counts the outputs whose bits differ from
// std::exp's; the first few go to the log.
int64_t mismatches(std::vector<float> x) {
  std::vector<float> got = x;
  expRowInPlace(got.data(), int64_t(got.size()));
  int64_t bad = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const float want = std::exp(x[i]);
    if (bitsOf(want) != bitsOf(got[i]) && !(std::isnan(want) && std::isnan(got[i]))) {
      if (++bad <= 5) ADD_FAILURE() << "exp(" << x[i] << ") : " << got[i] << " au lieu de " << want;
    }
  }
  return bad;
}

TEST(ExpRow, SameBitsAsTheLibraryOverTheWholeRange) {
  std::vector<float> x;
  // Up to 89 on both sides: the main range and a little past its edge.
  const uint32_t top = bitsOf(89.0f);
  for (uint32_t sign : {0u, 0x80000000u}) {
    x.clear();
    for (uint32_t b = 0; b <= top; b += 61) x.push_back(floatOf(b | sign));
    EXPECT_EQ(mismatches(x), 0) << "signe " << sign;
  }
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> edges{0.0f, -0.0f, 88.0f, -88.0f, std::nextafter(88.0f, 0.0f), std::nextafter(-88.0f, 0.0f),
                                 88.7f, 89.0f, -103.9f, -104.0f, -150.0f, 1e-40f, -1e-40f, inf, -inf,
                                 std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::max(),
                                 -std::numeric_limits<float>::max()};
  EXPECT_EQ(mismatches(edges), 0);
  // One value out of range among in-range ones, at every place of a group
  // and of the tail.
  for (size_t len = 1; len <= 11; ++len)
    for (size_t at = 0; at < len; ++at) {
      std::vector<float> row(len, -1.25f);
      row[at] = -inf;
      EXPECT_EQ(mismatches(row), 0) << len << " " << at;
    }
  RecordProperty("vectorise", expRowVectorised() ? "oui" : "non");
}

}  // namespace
}  // namespace varno::llm
