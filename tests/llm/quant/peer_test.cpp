// Our decoders, plain encoders and half conversion against ggml's own
// (tests/llm/ggml_peer.h), bit for bit on random input. The K encoders are
// not compared: ggml searches its scales, ours take them in one pass.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>

#include "llm/quant/formats.h"
#include "llm/quant/quantize.h"
#include "tests/llm/ggml_peer.h"
#include "tests/llm/quant/random_blocks.h"

using namespace varno::llm;
using varno::llm::test::GgmlPeer;

namespace {

class Peer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { peer_ = GgmlPeer::load(KBVARNO_TEST_PEERS, why_).release(); }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override {
    if (!peer_) GTEST_SKIP() << why_;
  }
  static GgmlPeer* peer_;
  static std::string why_;
};
GgmlPeer* Peer::peer_ = nullptr;
std::string Peer::why_;

// Differing 32-bit words of two float arrays.
int64_t bitDiffs(const std::vector<float>& a, const std::vector<float>& b) {
  int64_t d = 0;
  for (size_t i = 0; i < a.size(); ++i) d += std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i]);
  return d;
}

TEST_F(Peer, DequantRowIsBitEqualOnRandomBlocks) {
  const GgmlType types[] = {GgmlType::gtF16,  GgmlType::gtBF16, GgmlType::gtQ4_0, GgmlType::gtQ4_1, GgmlType::gtQ5_0,
                            GgmlType::gtQ5_1, GgmlType::gtQ8_0, GgmlType::gtQ2_K, GgmlType::gtQ3_K, GgmlType::gtQ4_K,
                            GgmlType::gtQ5_K, GgmlType::gtQ6_K, GgmlType::gtQ8_K};
  std::mt19937 rng(2057);
  for (GgmlType t : types) {
    const int count = 20000;
    auto blocks = test::randomBlocks(t, count, rng);
    if (blockSize(t) == 1) {
      // Every 16-bit pattern but the NaNs, whose payloads need not agree.
      for (uint32_t h = 0; h < 65536; ++h) {
        const bool nan =
            t == GgmlType::gtF16 ? (h & 0x7C00) == 0x7C00 && (h & 0x3FF) : (h & 0x7F80) == 0x7F80 && (h & 0x7F);
        if (nan) continue;
        blocks.push_back(uint8_t(h));
        blocks.push_back(uint8_t(h >> 8));
      }
    }
    const int64_t n = int64_t(blocks.size()) / typeSize(t) * blockSize(t);
    std::vector<float> ours(static_cast<size_t>(n)), theirs(static_cast<size_t>(n));
    dequantRow(t, blocks.data(), ours.data(), n);
    peer_->dequant(t)(blocks.data(), theirs.data(), n);
    EXPECT_EQ(bitDiffs(ours, theirs), 0) << ggmlTypeName(t) << " sur " << n << " valeurs";
  }
}

// Blocks of 32 values at scales from 1e-6 to 1e3, with the cases where
// rounding or the sign of the largest value decides: exact ties, blocks of
// zeros, one value repeated, the largest magnitude negative.
std::vector<float> encoderInput(int blocks, std::mt19937& rng) {
  std::vector<float> x(size_t(blocks) * 32);
  std::uniform_real_distribution<float> uni(-1.0f, 1.0f);
  for (int b = 0; b < blocks; ++b) {
    float* p = x.data() + size_t(b) * 32;
    const float scale = std::ldexp(1.0f, int(rng() % 30) - 20);
    const int kind = int(rng() % 16);
    for (int i = 0; i < 32; ++i) p[i] = uni(rng) * scale;
    if (kind == 0) std::fill(p, p + 32, 0.0f);
    if (kind == 1) std::fill(p, p + 32, p[0]);
    if (kind == 2)
      for (int i = 0; i < 32; ++i) p[i] = std::round(p[i] * 16 / scale) * scale / 16;  // ties
    if (kind == 3) p[rng() % 32] = -2.0f * scale;
    if (kind == 4) p[rng() % 32] = 2.0f * scale;
  }
  return x;
}

TEST_F(Peer, PlainEncodersAreByteEqual) {
  std::mt19937 rng(557);
  const auto x = encoderInput(200000, rng);
  const int64_t n = int64_t(x.size());
  for (GgmlType t : {GgmlType::gtQ4_0, GgmlType::gtQ4_1, GgmlType::gtQ5_0, GgmlType::gtQ5_1, GgmlType::gtQ8_0}) {
    const size_t bytes = size_t(rowBytes(t, n));
    std::vector<uint8_t> ours(bytes), theirs(bytes);
    quantizeRow(t, x.data(), ours.data(), n);
    peer_->quantRef(t)(x.data(), theirs.data(), n);
    int64_t blocksDiffering = 0;
    const size_t ts = size_t(typeSize(t));
    for (size_t o = 0; o < bytes; o += ts) blocksDiffering += std::memcmp(&ours[o], &theirs[o], ts) != 0;
    EXPECT_EQ(blocksDiffering, 0) << ggmlTypeName(t) << " sur " << n / 32 << " blocs";
  }
}

TEST_F(Peer, FloatToHalfIsEqual) {
  std::mt19937 rng(65520);
  std::vector<float> x;
  x.reserve(2000000);
  // Half of them any bit pattern, half within and around the half range
  // (exponents -27 .. 16), where the rounding decides.
  while (x.size() < 1000000) {
    const float f = std::bit_cast<float>(uint32_t(rng()));
    if (!std::isnan(f)) x.push_back(f);
  }
  while (x.size() < 2000000) {
    const uint32_t exp = 127 - 27 + rng() % 44;
    x.push_back(std::bit_cast<float>(uint32_t((rng() & 0x807FFFFFu) | (exp << 23))));
  }
  std::vector<uint16_t> theirs(x.size());
  peer_->fp32ToFp16Row(x.data(), theirs.data(), int64_t(x.size()));
  size_t diffs = 0;
  for (size_t i = 0; i < x.size(); ++i) diffs += floatToHalf(x[i]) != theirs[i];
  EXPECT_EQ(diffs, 0u) << "sur " << x.size() << " valeurs";
}

}  // namespace
