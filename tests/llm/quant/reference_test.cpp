// Our decoders, encoders and half conversion against an independent
// transcription of the block formats in python (tests/llm/quant/
// ref_blocks.py), bit for bit on random blocks.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>

#include "llm/quant/formats.h"
#include "llm/quant/quantize.h"
#include "tests/llm/quant/random_blocks.h"
#include "tests/llm/test_util.h"

using namespace varno::llm;
using varno::llm::test::randomBlocks;
using varno::llm::test::TempDir;

namespace {

// Each type reuses the same two file names: the blocks go to "in", and the script's raw float32
// values come back through "out", four bytes per value.
TEST(Reference, DequantMatchesIndependentDecoder) {
  const GgmlType types[] = {GgmlType::gtQ4_0, GgmlType::gtQ4_1, GgmlType::gtQ5_0, GgmlType::gtQ5_1,
                            GgmlType::gtQ8_0, GgmlType::gtQ8_1, GgmlType::gtQ2_K, GgmlType::gtQ3_K,
                            GgmlType::gtQ4_K, GgmlType::gtQ5_K, GgmlType::gtQ6_K, GgmlType::gtQ8_K};
  TempDir dir;
  std::mt19937 rng(57);
  for (GgmlType t : types) {
    // Fewer of the larger blocks keep the volumes close: 1500 × 32 = 48000 values against 250 ×
    // 256 = 64000.
    const int count = blockSize(t) == 32 ? 1500 : 250;
    auto blocks = randomBlocks(t, count, rng);
    test::writeAll(dir.file("in"), blocks.data(), blocks.size());
    // Stops on failure, since "out" could still hold the previous type's values. The type travels
    // as its enum number, so the script has to number types the same way.
    ASSERT_EQ(test::runPython("quant/ref_blocks.py",
                              "decode " + std::to_string(int(t)) + " " + dir.file("in") + " " + dir.file("out")),
              0);
    const std::string ref = test::readAll(dir.file("out"));
    const int64_t n = int64_t(count) * blockSize(t);
    // Must hold before the loop, which reads 4 × n bytes of ref unchecked.
    ASSERT_EQ(ref.size(), size_t(n) * 4) << ggmlTypeName(t);
    auto ours = dequantRow(t, blocks.data(), n);
    int64_t diffs = 0;
    for (int64_t i = 0; i < n; ++i) {
      uint32_t a;
      std::memcpy(&a, ref.data() + 4 * i, 4);
      // Comparing words rather than floats also tells -0 from +0.
      diffs += a != std::bit_cast<uint32_t>(ours[size_t(i)]);
    }
    EXPECT_EQ(diffs, 0) << ggmlTypeName(t);
  }
}

TEST(Reference, EncodersMatchIndependentEncoder) {
  TempDir dir;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> uni(-3.0f, 3.0f);
  for (GgmlType t :
       {GgmlType::gtQ4_0, GgmlType::gtQ4_1, GgmlType::gtQ5_0, GgmlType::gtQ5_1, GgmlType::gtQ8_0, GgmlType::gtQ6_K}) {
    // 25600 values divide evenly into both block lengths: 800 blocks of 32 or 100 of 256.
    std::vector<float> x(256 * 100);
    for (size_t i = 0; i < x.size(); ++i) {
      x[i] = uni(rng);
      if (i % 97 == 0) x[i] = std::round(x[i] * 4) / 4;          // ties
      // Runs after the tie rounding so that the zeros win. 4096 is a multiple of 256, so each run
      // fills exactly one block: 0 to 255, then 4096 to 4351, seven in all.
      if (i % 4096 < 256 && t == GgmlType::gtQ6_K) x[i] = 0.0f;  // a block of zeros
    }
    test::writeAll(dir.file("in"), x.data(), x.size() * 4);
    ASSERT_EQ(test::runPython("quant/ref_blocks.py",
                              "encode " + std::to_string(int(t)) + " " + dir.file("in") + " " + dir.file("out")),
              0);
    const std::string ref = test::readAll(dir.file("out"));
    auto ours = quantize(t, x);
    // Equal sizes keep the memcmp within both buffers.
    ASSERT_EQ(ref.size(), ours.size());
    EXPECT_EQ(std::memcmp(ref.data(), ours.data(), ours.size()), 0) << ggmlTypeName(t);
  }
}

TEST(Reference, FloatToHalfMatchesPython) {
  TempDir dir;
  std::mt19937 rng(1);
  std::vector<float> x;
  while (x.size() < 300000) {
    const float f = std::bit_cast<float>(uint32_t(rng()));
    // Only a NaN differs from itself, so NaNs are dropped while infinities stay.
    if (f == f) x.push_back(f);
  }
  // Near the half range's edges, where rounding matters most.
  for (uint32_t b = 0x33000000; b < 0x33800000 && x.size() < 400000; b += 97) x.push_back(std::bit_cast<float>(b));
  // Every float from 65504, the largest finite half, up to just below 65536. The halfway point
  // 65520 lies inside, where rounding to nearest even turns to infinity.
  for (uint32_t b = 0x477FE000; b < 0x47800000; ++b) x.push_back(std::bit_cast<float>(b));
  test::writeAll(dir.file("in"), x.data(), x.size() * 4);
  ASSERT_EQ(test::runPython("quant/ref_blocks.py", "half " + dir.file("in") + " " + dir.file("out")), 0);
  const std::string ref = test::readAll(dir.file("out"));
  ASSERT_EQ(ref.size(), x.size() * 2);
  size_t diffs = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    uint16_t h;
    std::memcpy(&h, ref.data() + 2 * i, 2);
    diffs += h != floatToHalf(x[i]);
  }
  EXPECT_EQ(diffs, 0u);
}

}  // namespace
