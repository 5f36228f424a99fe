// The encoders' defined cases, their round-trip error bounds, and the type
// names and errors around them.
#include "llm/quant/quantize.h"

#include <gtest/gtest.h>

#include "tests/llm/test_util.h"

#include <cmath>
#include <random>

using namespace varno::llm;
using varno::llm::test::errorOf;

namespace {

std::vector<float> roundTrip(GgmlType t, const std::vector<float>& x) {
  return dequantRow(t, quantize(t, x).data(), int64_t(x.size()));
}

TEST(Quantize, Q4_0Cases) {
  std::vector<float> x(32);
  for (int i = 0; i < 32; ++i) x[i] = float(i);
  auto b = quantize(GgmlType::gtQ4_0, x);
  EXPECT_EQ(halfToFloat(uint16_t(b[0] | (b[1] << 8))), -3.875f);
  EXPECT_EQ(b[2] & 0x0F, 8);     // value 0
  EXPECT_EQ(b[2 + 15] >> 4, 0);  // value 31
  // -4 and 4 tie for the largest magnitude: the first one sets the scale.
  std::vector<float> y(32, 0.0f);
  y[3] = -4.0f;
  y[20] = 4.0f;
  auto c = quantize(GgmlType::gtQ4_0, y);
  EXPECT_EQ(halfToFloat(uint16_t(c[0] | (c[1] << 8))), 0.5f);
  EXPECT_EQ(c[2 + 4] >> 4, 15);
  EXPECT_EQ(roundTrip(GgmlType::gtQ4_0, y)[20], 3.5f);
}

TEST(Quantize, HalvesAwayFromZero) {
  EXPECT_EQ(nearestInt(2.5f), 3);
  EXPECT_EQ(nearestInt(-2.5f), -3);
  EXPECT_EQ(nearestInt(0.49999997f), 0);
  EXPECT_EQ(nearestInt(NAN), 0);
  EXPECT_EQ(nearestInt(1e30f), INT64_MAX);
  // x × id = 2.5 exactly: amax 127 gives id 1.
  std::vector<float> x(32, 0.0f);
  x[0] = 127.0f;
  x[1] = 2.5f;
  x[2] = -2.5f;
  auto b = quantize(GgmlType::gtQ8_0, x);
  EXPECT_EQ(int8_t(b[3]), 3);
  EXPECT_EQ(int8_t(b[4]), -3);
}

TEST(Quantize, FlatAndZeroBlocks) {
  // Equal values: d = 0, quants 0, the minimum carries the value.
  auto q41 = roundTrip(GgmlType::gtQ4_1, std::vector<float>(32, 0.3f));
  for (float v : q41) EXPECT_EQ(v, halfToFloat(floatToHalf(0.3f)));
  auto k = quantize(GgmlType::gtQ4_K, std::vector<float>(256, 0.0f));
  for (uint8_t v : k) EXPECT_EQ(v, 0);
  // Zero points: 8 for Q4_0, 16 for Q5_0, 32 for Q6_K; all decode to zero.
  for (GgmlType t : {GgmlType::gtQ4_0, GgmlType::gtQ4_1, GgmlType::gtQ5_0, GgmlType::gtQ5_1, GgmlType::gtQ8_0,
                     GgmlType::gtQ4_K, GgmlType::gtQ5_K, GgmlType::gtQ6_K})
    for (float v : roundTrip(t, std::vector<float>(256, 0.0f))) ASSERT_EQ(v, 0.0f) << ggmlTypeName(t);
  auto q6 = quantize(GgmlType::gtQ6_K, std::vector<float>(256, 0.0f));
  EXPECT_EQ(q6[0], 0);  // L = 32: low nibble 0, high bits 2
  EXPECT_EQ(q6[128], 0xAA);
}

TEST(Quantize, Q6KOfOnes) {
  auto b = quantize(GgmlType::gtQ6_K, std::vector<float>(256, 1.0f));
  const float d = halfToFloat(uint16_t(b[208] | (b[209] << 8)));
  EXPECT_EQ(d, halfToFloat(floatToHalf(1.0f / 3937.0f)));
  for (int s = 0; s < 16; ++s) EXPECT_EQ(int8_t(b[192 + s]), 127);
  const int64_t q = std::min<int64_t>(31, nearestInt(1.0f / (127.0f * d)));
  EXPECT_EQ(b[0] & 0x0F, (q + 32) & 0x0F);
  EXPECT_EQ(b[128] & 3, (q + 32) >> 4);
}

// The error of each encoder stays within the quantisation step its scales
// allow: half a step for rounded quants, one step for truncated ones, plus
// what the f16 scales and the K types' 6-bit scales cost.
TEST(Quantize, RoundTripErrorBounds) {
  std::mt19937 rng(3);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  struct Case {
    GgmlType t;
    double maxRel;  // largest error relative to the block's largest magnitude
  } cases[] = {{GgmlType::gtQ4_0, 0.135}, {GgmlType::gtQ4_1, 0.14},   {GgmlType::gtQ5_0, 0.07},
               {GgmlType::gtQ5_1, 0.07},  {GgmlType::gtQ8_0, 0.0045}, {GgmlType::gtQ4_K, 0.16},
               {GgmlType::gtQ5_K, 0.08},  {GgmlType::gtQ6_K, 0.04},   {GgmlType::gtF16, 0.0005},
               {GgmlType::gtBF16, 0.004}, {GgmlType::gtF32, 0.0}};
  for (const Case& c : cases) {
    std::vector<float> x(256 * 64);
    for (float& v : x) v = gauss(rng) * 0.05f;
    auto y = roundTrip(c.t, x);
    double worst = 0;
    for (size_t b = 0; b < x.size(); b += 256) {
      double amax = 0;
      for (size_t i = b; i < b + 256; ++i) amax = std::max(amax, double(std::fabs(x[i])));
      for (size_t i = b; i < b + 256; ++i) worst = std::max(worst, std::fabs(double(x[i]) - y[i]) / amax);
    }
    EXPECT_LE(worst, c.maxRel) << ggmlTypeName(c.t);
  }
}

TEST(Quantize, NamesAndErrors) {
  EXPECT_EQ(parseGgmlType("Q4_K"), GgmlType::gtQ4_K);
  EXPECT_EQ(parseGgmlType("q4_k"), GgmlType::gtQ4_K);
  EXPECT_EQ(parseGgmlType("BF16"), GgmlType::gtBF16);
  EXPECT_EQ(errorOf([] { parseGgmlType(" q4_k"); }), "type inconnu :  q4_k");
  EXPECT_EQ(errorOf([] { parseGgmlType("Q8_1"); }), "type inconnu : Q8_1");
  EXPECT_EQ(errorOf([] { quantize(GgmlType::gtQ8_0, std::vector<float>(33)); }),
            "longueur 33 non multiple du bloc 32 pour gtQ8_0");
  std::vector<float> x(33);
  std::vector<uint8_t> out(64);
  EXPECT_EQ(errorOf([&] { quantizeRow(GgmlType::gtQ8_0, x.data(), out.data(), 33); }), "longueur non multiple de 32");
  EXPECT_EQ(errorOf([] { quantize(GgmlType::gtQ2_K, std::vector<float>(256)); }),
            "quantification non supportée : gtQ2_K");
  EXPECT_EQ(errorOf([] { quantize(GgmlType::gtI8, std::vector<float>(1)); }), "quantification non supportée : gtI8");
  EXPECT_TRUE(quantize(GgmlType::gtQ4_0, {}).empty());
  EXPECT_EQ(bitsPerWeight(GgmlType::gtQ4_0), 4.5);
  EXPECT_EQ(bitsPerWeight(GgmlType::gtQ4_K), 4.5);
  EXPECT_EQ(bitsPerWeight(GgmlType::gtQ6_K), 6.5625);
  EXPECT_EQ(bitsPerWeight(GgmlType::gtF16), 16.0);
  EXPECT_TRUE(std::isnan(bitsPerWeight(GgmlType(4))));
  // NaN inputs are skipped by the scale searches.
  std::vector<float> n(32, 1.0f);
  n[5] = NAN;
  auto y = roundTrip(GgmlType::gtQ8_0, n);
  EXPECT_EQ(y[0], halfToFloat(floatToHalf(1.0f / 127.0f)) * 127.0f);
}

}  // namespace
