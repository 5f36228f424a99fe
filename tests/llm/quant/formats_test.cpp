// The type table, the half and bf16 conversions, rowBytes and the block
// decoders on hand-built blocks.
#include "llm/quant/formats.h"

#include <gtest/gtest.h>

#include "llm/quant/quantize.h"

#include "tests/llm/test_util.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

using namespace varno::llm;
using varno::llm::test::errorOf;

namespace {

float bitsF(uint32_t b) { return std::bit_cast<float>(b); }

TEST(Formats, TypeTable) {
  const int valid[] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 30};
  int count = 0;
  for (int v = -2; v < 1100; ++v) count += isValidType(v);
  EXPECT_EQ(count, 20);
  for (int v : valid) EXPECT_TRUE(isValidType(v)) << v;
  for (int v : {4, 5, 16, 23, 29, 31, 255, 256, 1000, -1}) EXPECT_FALSE(isValidType(v)) << v;
  EXPECT_EQ(ggmlTypeName(GgmlType(29)), "");
  EXPECT_EQ(ggmlTypeName(GgmlType(200)), "");
  EXPECT_EQ(ggmlTypeName(GgmlType::gtQ4_K), "gtQ4_K");
  EXPECT_EQ(ggmlTypeName(GgmlType::gtBF16), "gtBF16");
  EXPECT_EQ(blockSize(GgmlType::gtQ8_K), 256);
  EXPECT_EQ(typeSize(GgmlType::gtQ8_K), 292);
  EXPECT_EQ(typeSize(GgmlType::gtQ3_K), 110);
  EXPECT_EQ(blockSize(GgmlType(4)), 0);
}

// The roles the loader and the converter read agree with what the decoders
// and the encoder do: a weight type decodes, an encodable type is written
// and reads back, and every other valid type is refused by the encoder.
TEST(Formats, TypeRolesMatchTheCodecs) {
  std::vector<float> x(256);
  for (size_t i = 0; i < x.size(); ++i) x[i] = float(i % 17) / 4.0f - 2.0f;
  for (int v = 0; v <= 30; ++v) {
    if (!isValidType(v)) continue;
    const GgmlType t = GgmlType(v);
    SCOPED_TRACE(ggmlTypeName(t));
    if (blockSize(t) == 0) continue;
    const int64_t n = 256;
    std::vector<uint8_t> bytes(size_t(rowBytes(t, n)));
    if (isWeightType(t)) {
      std::vector<float> out(n);
      EXPECT_NO_THROW(dequantRow(t, bytes.data(), out.data(), n));
    }
    if (isEncodableType(t)) {
      ASSERT_NO_THROW(quantizeRow(t, x.data(), bytes.data(), n));
      std::vector<float> back(n);
      dequantRow(t, bytes.data(), back.data(), n);
      EXPECT_NEAR(back[5], x[5], 0.3);
    } else {
      EXPECT_ANY_THROW(quantizeRow(t, x.data(), bytes.data(), n));
    }
  }
  EXPECT_TRUE(isWeightType(GgmlType::gtQ2_K));
  EXPECT_FALSE(isWeightType(GgmlType::gtQ8_1));  // an activation type
  EXPECT_FALSE(isEncodableType(GgmlType::gtQ8_K));
}

TEST(Formats, RowBytes) {
  EXPECT_EQ(rowBytes(GgmlType::gtQ4_K, 4096), 2304);
  EXPECT_EQ(rowBytes(GgmlType::gtF16, 7), 14);
  EXPECT_EQ(rowBytes(GgmlType::gtQ8_0, 0), 0);
  EXPECT_EQ(errorOf([] { rowBytes(GgmlType::gtQ8_0, 33); }), "longueur 33 non multiple du bloc 32 pour gtQ8_0");
  EXPECT_EQ(errorOf([] { rowBytes(GgmlType::gtQ4_0, 100); }), "longueur 100 non multiple du bloc 32 pour gtQ4_0");
  EXPECT_THROW(rowBytes(GgmlType::gtF64, int64_t(1) << 62), QuantError);  // overflows 64 bits
  EXPECT_THROW(rowBytes(GgmlType(4), 32), QuantError);
}

TEST(Formats, HalfTable) {
  EXPECT_EQ(std::bit_cast<uint32_t>(halfToFloat(0x8000)), 0x80000000u);
  EXPECT_EQ(halfToFloat(0x0001), std::ldexp(1.0f, -24));
  EXPECT_TRUE(std::isinf(halfToFloat(0x7C00)) && halfToFloat(0x7C00) > 0);
  EXPECT_EQ(halfToFloat(0x3C00), 1.0f);
  EXPECT_EQ(std::bit_cast<uint32_t>(halfToFloat(0x7E01)), 0x7FC02000u);  // NaN keeps its payload
  std::array<float, 65536> t;
  initHalfTable(t);
  EXPECT_EQ(std::memcmp(t.data(), halfTable.data(), sizeof t), 0);
  // Every finite half reads back to itself.
  for (uint32_t h = 0; h < 65536; ++h) {
    if ((h & 0x7C00) == 0x7C00) continue;
    ASSERT_EQ(floatToHalf(halfToFloat(uint16_t(h))), h) << h;
  }
}

TEST(Formats, FloatToHalfRounding) {
  const std::pair<float, uint16_t> cases[] = {
      {65504.0f, 0x7BFF},
      {65520.0f, 0x7C00},
      {1e9f, 0x7C00},
      {-0.0f, 0x8000},
      {std::ldexp(1.0f, -24), 0x0001},
      {std::ldexp(1.0f, -25), 0x0000},
      {1.5f * std::ldexp(1.0f, -25), 0x0001},
      {1.0f + std::ldexp(1.0f, -11), 0x3C00},
      {1.0f + 3 * std::ldexp(1.0f, -11), 0x3C02},
      {-2.0f, 0xC000},
      {std::ldexp(1.0f, -14), 0x0400},
      {-INFINITY, 0xFC00},
  };
  for (auto [x, h] : cases) EXPECT_EQ(floatToHalf(x), h) << x;
  EXPECT_EQ(floatToHalf(bitsF(0x7F800001)), 0x7E00);
  EXPECT_EQ(floatToHalf(bitsF(0xFFC00000)), 0xFE00);
}

TEST(Formats, Bf16) {
  EXPECT_EQ(floatToBf16(1.0f), 0x3F80);
  EXPECT_EQ(floatToBf16(bitsF(0x7F800001)), 0x7FC0);
  EXPECT_EQ(floatToBf16(1.0f + std::ldexp(1.0f, -8)), 0x3F80);
  EXPECT_EQ(floatToBf16(1.0f + 3 * std::ldexp(1.0f, -8)), 0x3F82);
  EXPECT_EQ(floatToBf16(bitsF(0x7F7FFFFF)), 0x7F80);  // rounds to infinity
  EXPECT_EQ(bf16ToFloat(0x3F80), 1.0f);
  EXPECT_EQ(bf16ToFloat(0xC000), -2.0f);
}

TEST(Formats, DequantEdges) {
  // Q4_0 block: d = 1.0, all qs 0x8F: 7 for the low nibbles, 0 for the high.
  std::vector<uint8_t> blk(18 * 2, 0x8F);
  blk[0] = 0x00;
  blk[1] = 0x3C;
  std::vector<float> out(40, -99.0f);
  dequantRow(GgmlType::gtQ4_0, blk.data(), out.data(), 40);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], 7.0f);
  for (int i = 16; i < 32; ++i) EXPECT_EQ(out[i], 0.0f);
  for (int i = 32; i < 40; ++i) EXPECT_EQ(out[i], -99.0f);  // partial block untouched
  // Zero elements: nothing, whatever the type; one gtF64 element: an error.
  dequantRow(GgmlType::gtF64, nullptr, out.data(), 0);
  dequantRow(GgmlType(4), nullptr, out.data(), 0);
  double d = 1.0;
  EXPECT_EQ(errorOf([&] { dequantRow(GgmlType::gtF64, &d, out.data(), 1); }), "type non supporté : gtF64");
  EXPECT_EQ(errorOf([&] { dequantRow(GgmlType(5), &d, out.data(), 1); }), "type non supporté : ");
  // The allocating form fills the rest with zeros.
  auto v = dequantRow(GgmlType::gtQ4_0, blk.data(), 33);
  ASSERT_EQ(v.size(), 33u);
  EXPECT_EQ(v[0], 7.0f);
  EXPECT_EQ(v[32], 0.0f);
  // F16 and BF16 element by element.
  const uint8_t h[] = {0x00, 0x3C, 0x00, 0xC0};
  auto f = dequantRow(GgmlType::gtF16, h, 2);
  EXPECT_EQ(f[0], 1.0f);
  EXPECT_EQ(f[1], -2.0f);
  auto b = dequantRow(GgmlType::gtBF16, h + 2, 1);
  EXPECT_EQ(b[0], -2.0f);
}

TEST(Formats, Q8KScaleIsFloat32) {
  std::vector<uint8_t> blk(292, 0);
  const float d = 0.1f;
  std::memcpy(blk.data(), &d, 4);
  blk[4] = 3;
  blk[5] = 0xFE;  // -2
  auto v = dequantRow(GgmlType::gtQ8_K, blk.data(), 256);
  EXPECT_EQ(v[0], 3.0f * 0.1f);
  EXPECT_EQ(v[1], -2.0f * 0.1f);
}

}  // namespace
