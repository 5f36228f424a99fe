// The int8 activation format and the integer kernels: every instruction set
// the machine has gives the scalar reference's bits, the integer result is
// close to the float one, and the worked blocks give their values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/random.h"
#include "llm/quant/kernels.h"
#include "llm/quant/quantize.h"
#include "tests/llm/quant/kernel_test_rows.h"

namespace varno::llm {
namespace {

const GgmlType kIntTypes[] = {GgmlType::gtQ4_0, GgmlType::gtQ8_0, GgmlType::gtQ4_K, GgmlType::gtQ5_K, GgmlType::gtQ6_K};

using kernel_test::bitsOf;
using kernel_test::LevelGuard;
using kernel_test::levels;
using kernel_test::randomFloats;
using kernel_test::randomRow;

TEST(Kernels, EveryLevelGivesTheScalarBitsOnRandomRows) {
  LevelGuard guard;
  RandomState r = RandomState::seeded(11);
  for (GgmlType t : kIntTypes) {
    const int b = actBlockLen(t);
    for (int64_t n : {int64_t(b), int64_t(4 * b)}) {
      for (bool raw : {false, true}) {
        // Three tokens, the kernel reading the second and third.
        const std::vector<float> x = randomFloats(r, size_t(3 * n), 3.0);
        QuantAct q;
        quantizeAct(x.data(), 3 * n, b, q);
        const std::vector<uint8_t> row = randomRow(r, t, n, raw);
        for (int64_t tok = 1; tok < 3; ++tok) {
          setKernelLevel(KernelLevel::klScalar);
          const float want = dotRowAct(t, row.data(), q, tok * n, n);
          for (KernelLevel l : levels()) {
            setKernelLevel(l);
            EXPECT_EQ(bitsOf(dotRowAct(t, row.data(), q, tok * n, n)), bitsOf(want))
                << ggmlTypeName(t) << " n " << n << " level " << int(l) << " raw " << raw;
          }
        }
      }
    }
  }
  for (int64_t n = 0; n <= 70; ++n) {
    const std::vector<float> a = randomFloats(r, size_t(n), 5.0), c = randomFloats(r, size_t(n), 5.0);
    setKernelLevel(KernelLevel::klScalar);
    const float want = dotF32(a.data(), c.data(), n);
    for (KernelLevel l : levels()) {
      setKernelLevel(l);
      ASSERT_EQ(bitsOf(dotF32(a.data(), c.data(), n)), bitsOf(want)) << "n " << n;
    }
  }
}

// Matrices of up to 16 + 16 + 8 + 5 rows, so the sixteen- and eight-row
// kernels and the leftover rows all run, with row lengths whose block
// counts leave every remainder of the four-block steps, against the
// one-row scalar reference row by row. The second token's activations
// start past the first's, as in a batch.
TEST(Kernels, RowGroupsGiveEachRowsScalarBits) {
  LevelGuard guard;
  RandomState r = RandomState::seeded(17);
  for (GgmlType t : kIntTypes) {
    const int b = actBlockLen(t);
    const std::vector<int64_t> blockCounts =
        b == 32 ? std::vector<int64_t>{1, 2, 3, 4, 5, 7, 8, 9} : std::vector<int64_t>{1, 2, 3};
    for (int64_t nb : blockCounts) {
      const int64_t n = nb * b;
      for (bool raw : {false, true}) {
        const int64_t nRows = 45, rb = rowBytes(t, n);
        std::vector<uint8_t> mat;
        for (int64_t i = 0; i < nRows; ++i) {
          const std::vector<uint8_t> row = randomRow(r, t, n, raw);
          mat.insert(mat.end(), row.begin(), row.end());
        }
        std::vector<float> x = randomFloats(r, size_t(2 * n), 3.0);
        // Extreme activations: a block of ±127 after quantisation.
        for (int64_t e = 0; e < b; ++e) x[size_t(n + e)] = e % 2 ? 3.0f : -3.0f;
        QuantAct q;
        quantizeAct(x.data(), 2 * n, b, q);
        for (int64_t tok = 0; tok < 2; ++tok) {
          setKernelLevel(KernelLevel::klScalar);
          std::vector<float> want(static_cast<size_t>(nRows));
          for (int64_t i = 0; i < nRows; ++i) want[size_t(i)] = dotRowAct(t, mat.data() + i * rb, q, tok * n, n);
          for (KernelLevel l : levels()) {
            setKernelLevel(l);
            // Both ways of taking the rows: streamed and cache-resident.
            for (bool cached : {false, true})
              for (int64_t from : {int64_t(0), int64_t(3)})
                for (int64_t count : {int64_t(8), int64_t(16), int64_t(24), nRows - from}) {
                  std::vector<float> got(size_t(count), -1.0f);
                  dotRowsAct(t, mat.data() + from * rb, rb, count, q, tok * n, n, got.data(), cached);
                  for (int64_t i = 0; i < count; ++i)
                    ASSERT_EQ(bitsOf(got[size_t(i)]), bitsOf(want[size_t(from + i)]))
                        << ggmlTypeName(t) << " blocks " << nb << " row " << from + i << " of " << count << " level "
                        << int(l) << " raw " << raw << " token " << tok << " cached " << cached;
                }
          }
        }
      }
    }
  }
}

// Q4_0, Q4_K and Q6_K rows re-laid eight by eight: each row reads back as it
// was, and the products give the one-row scalar bits of the file's rows at
// every level, for whole groups and the plain rows after them, from each
// token of a batch (raw rows carry every scale and quant byte). Row 1's
// quants are all ones and the third token's activations all 127: the
// largest 16-bit partial sums the interleaved kernels build.
TEST(Kernels, InterleavedRowsGiveThePlainRowsBits) {
  LevelGuard guard;
  RandomState r = RandomState::seeded(23);
  struct Case {
    GgmlType type;
    std::vector<int64_t> blockCounts;
    int64_t quantsFrom, quantsTo;  // the quant bytes of a block
  };
  const Case cases[] = {{GgmlType::gtQ4_0, {1, 3, 64}, 2, 18},
                        {GgmlType::gtQ4_K, {1, 3, 9}, 16, 144},
                        {GgmlType::gtQ6_K, {1, 3, 9}, 0, 192}};
  for (const Case& c : cases) {
    const GgmlType t = c.type;
    const int b = actBlockLen(t);
    for (int64_t nb : c.blockCounts) {
      const int64_t n = b * nb, rb = rowBytes(t, n);
      for (int64_t nRows : {int64_t(8), int64_t(21), int64_t(40)}) {
        std::vector<uint8_t> plain;
        for (int64_t i = 0; i < nRows; ++i) {
          std::vector<uint8_t> row = randomRow(r, t, n, i % 2 == 1);
          if (i == 1)
            for (int64_t k = 0; k < nb; ++k)
              std::memset(row.data() + k * typeSize(t) + c.quantsFrom, 0xFF, size_t(c.quantsTo - c.quantsFrom));
          plain.insert(plain.end(), row.begin(), row.end());
        }
        std::vector<uint8_t> mat = plain;
        interleaveRowsX8(t, mat.data(), rb, nRows);
        const int64_t full = nRows / 8 * 8;
        EXPECT_NE(std::memcmp(mat.data(), plain.data(), size_t(full * rb)), 0);
        EXPECT_EQ(std::memcmp(mat.data() + full * rb, plain.data() + full * rb, size_t((nRows - full) * rb)), 0)
            << "the rows after the last group keep their layout";
        std::vector<uint8_t> back(static_cast<size_t>(rb));
        for (int64_t i = 0; i < full; ++i) {
          plainRowX8(t, mat.data() + (i / 8 * 8) * rb, rb, int(i % 8), back.data());
          ASSERT_EQ(std::memcmp(back.data(), plain.data() + i * rb, size_t(rb)), 0) << ggmlTypeName(t) << " row " << i;
        }
        std::vector<float> x = randomFloats(r, size_t(3 * n), 3.0);
        for (int64_t e = 0; e < b; ++e) x[size_t(n + e)] = e % 2 ? 3.0f : -3.0f;  // ±127 after quantisation
        for (int64_t e = 2 * n; e < 3 * n; ++e) x[size_t(e)] = 3.0f;
        QuantAct q;
        quantizeAct(x.data(), 3 * n, b, q);
        for (int64_t tok = 0; tok < 3; ++tok) {
          setKernelLevel(KernelLevel::klScalar);
          std::vector<float> want(static_cast<size_t>(nRows));
          for (int64_t i = 0; i < nRows; ++i) want[size_t(i)] = dotRowAct(t, plain.data() + i * rb, q, tok * n, n);
          for (KernelLevel l : levels()) {
            setKernelLevel(l);
            // The whole matrix, and a chunk that starts at its second group.
            for (int64_t from : {int64_t(0), int64_t(8)}) {
              if (from >= nRows) continue;
              std::vector<float> got(size_t(nRows - from), -1.0f);
              dotRowsX8(t, mat.data() + from * rb, rb, nRows - from, q, tok * n, n, got.data());
              for (int64_t i = from; i < nRows; ++i)
                ASSERT_EQ(bitsOf(got[size_t(i - from)]), bitsOf(want[size_t(i)]))
                    << ggmlTypeName(t) << " blocks " << nb << " row " << i << " of " << nRows << " level " << int(l)
                    << " token " << tok;
            }
          }
        }
      }
    }
  }
}

// A batch over rows laid out eight by eight gives every token the one-row
// scalar bits, at every level: token counts around the tiles of tokens,
// whole groups and the plain rows after them, a chunk that starts at the
// second group, and row counts past the rows worked through together.
// Row 1's quants are all ones and two tokens' activations are ±127 and
// 127: the largest 16-bit partial sums. Results land at their stride and
// nothing else is written.
TEST(Kernels, InterleavedBatchGivesEachTokenThePlainRowsBits) {
  LevelGuard guard;
  RandomState r = RandomState::seeded(29);
  struct Case {
    GgmlType type;
    int64_t blocks;
    std::vector<int64_t> rowCounts;
    int64_t quantsFrom, quantsTo;  // the quant bytes of a block
  };
  const Case cases[] = {{GgmlType::gtQ4_0, 3, {8, 21, 40}, 2, 18}, {GgmlType::gtQ4_0, 64, {16, 13}, 2, 18},
                        {GgmlType::gtQ4_0, 1, {11013}, 2, 18},     {GgmlType::gtQ4_K, 1, {8, 21, 1413}, 16, 144},
                        {GgmlType::gtQ4_K, 9, {24, 19}, 16, 144},  {GgmlType::gtQ6_K, 1, {8, 21, 1013}, 0, 192},
                        {GgmlType::gtQ6_K, 9, {24, 19}, 0, 192}};
  for (const Case& c : cases) {
    const GgmlType t = c.type;
    const int b = actBlockLen(t);
    const int64_t n = b * c.blocks, rb = rowBytes(t, n);
    for (int64_t nRows : c.rowCounts) {
      std::vector<uint8_t> plain;
      for (int64_t i = 0; i < nRows; ++i) {
        std::vector<uint8_t> row = randomRow(r, t, n, i % 2 == 1);
        if (i == 1)
          for (int64_t k = 0; k < c.blocks; ++k)
            std::memset(row.data() + k * typeSize(t) + c.quantsFrom, 0xFF, size_t(c.quantsTo - c.quantsFrom));
        plain.insert(plain.end(), row.begin(), row.end());
      }
      std::vector<uint8_t> mat = plain;
      interleaveRowsX8(t, mat.data(), rb, nRows);
      const int64_t maxTokens = nRows > 100 ? 5 : 17;
      std::vector<float> x = randomFloats(r, size_t(maxTokens * n), 3.0);
      for (int64_t e = 0; e < n; ++e) x[size_t(n + e)] = e % 2 ? 3.0f : -3.0f;
      for (int64_t e = 2 * n; e < 3 * n; ++e) x[size_t(e)] = 3.0f;
      QuantAct q;
      quantizeAct(x.data(), maxTokens * n, b, q);
      setKernelLevel(KernelLevel::klScalar);
      std::vector<float> want(size_t(maxTokens * nRows));
      for (int64_t tok = 0; tok < maxTokens; ++tok)
        for (int64_t i = 0; i < nRows; ++i)
          want[size_t(tok * nRows + i)] = dotRowAct(t, plain.data() + i * rb, q, tok * n, n);
      for (KernelLevel l : levels()) {
        setKernelLevel(l);
        for (int64_t nTok : {1, 2, 3, 4, 5, 7, 8, 9, 16, 17}) {
          if (nTok > maxTokens) continue;
          for (int64_t from : {int64_t(0), int64_t(8)}) {
            if (from >= nRows) continue;
            const int64_t count = nRows - from, stride = count + 3;
            std::vector<float> got(size_t(nTok * stride), -1.0f);
            dotRowsX8Batch(t, mat.data() + from * rb, rb, count, q, nTok, n, got.data(), stride);
            for (int64_t tok = 0; tok < nTok; ++tok) {
              for (int64_t i = 0; i < count; ++i)
                ASSERT_EQ(bitsOf(got[size_t(tok * stride + i)]), bitsOf(want[size_t(tok * nRows + from + i)]))
                    << ggmlTypeName(t) << " blocks " << c.blocks << " row " << from + i << " of " << nRows << " level "
                    << int(l) << " token " << tok << " of " << nTok;
              for (int64_t i = count; i < stride; ++i) ASSERT_EQ(got[size_t(tok * stride + i)], -1.0f);
            }
          }
        }
      }
    }
  }
}

TEST(Kernels, IntegerResultIsWithinOnePercentOfTheDecodedDot) {
  RandomState r = RandomState::seeded(5);
  for (GgmlType t : kIntTypes) {
    const int64_t n = 512;
    for (int rep = 0; rep < 20; ++rep) {
      const std::vector<float> x = randomFloats(r, size_t(n), 1.0);
      const std::vector<uint8_t> row = randomRow(r, t, n, rep % 2 == 1);
      QuantAct q;
      quantizeAct(x.data(), n, actBlockLen(t), q);
      const std::vector<float> w = dequantRow(t, row.data(), n);
      double bound = 0;
      for (int64_t i = 0; i < n; ++i) bound += std::fabs(double(w[size_t(i)]) * x[size_t(i)]);
      const float exact = dotF32(w.data(), x.data(), n);
      EXPECT_NEAR(dotRowAct(t, row.data(), q, 0, n), exact, 0.01 * bound) << ggmlTypeName(t);
    }
  }
}

TEST(Kernels, QuantizeActRoundsHalvesAwayAndKeepsRunSums) {
  std::vector<float> x(32, 0.0f);
  QuantAct q;
  quantizeAct(x.data(), 32, 32, q);
  EXPECT_EQ(q.scales[0], 0.0f);
  for (int8_t v : q.qs) EXPECT_EQ(v, 0);

  x[0] = 2.54f, x[1] = -1.27f, x[2] = 0.01f, x[3] = NAN;
  quantizeAct(x.data(), 32, 32, q);
  EXPECT_EQ(q.scales[0], 2.54f / 127.0f);
  EXPECT_EQ(1.0f / q.scales[0], 50.0f);
  EXPECT_EQ(q.qs[0], 127);
  EXPECT_EQ(q.qs[1], -64);
  EXPECT_EQ(q.qs[2], 1);
  EXPECT_EQ(q.qs[3], 0);

  // Blocks of 256 carry the sums of their runs of 16; a trailing partial
  // block gets no scale.
  RandomState r = RandomState::seeded(3);
  std::vector<float> y = randomFloats(r, 256 + 40, 1.0);
  quantizeAct(y.data(), int64_t(y.size()), 256, q);
  ASSERT_EQ(q.scales.size(), 1u);
  for (int k = 0; k < 16; ++k) {
    int32_t s = 0;
    for (int j = 0; j < 16; ++j) s += q.qs[size_t(16 * k + j)];
    EXPECT_EQ(q.sums[size_t(k)], s);
  }
}

// quantizeAct at every level gives the scalar code's scales, values and
// run sums: random blocks, exact ties (a block whose scale is 1), values
// just below a half, NaN and infinities, and a trailing partial block.
TEST(Kernels, QuantizeActIsTheSameAtEveryLevel) {
  LevelGuard guard;
  RandomState r = RandomState::seeded(23);
  for (int blockLen : {32, 256}) {
    std::vector<float> x = randomFloats(r, size_t(6 * blockLen + 40), 4.0);
    // Block 1: largest magnitude 127, so v = x and ties are exact.
    float* b1 = x.data() + blockLen;
    b1[0] = 127.0f;
    const float ties[] = {0.5f, -0.5f, 2.5f, -2.5f, 0.49999997f, -0.49999997f, 126.5f, -126.5f, 1.5f, -0.0f};
    for (size_t i = 0; i < std::size(ties); ++i) b1[i + 1] = ties[i];
    x[size_t(2 * blockLen + 3)] = NAN;       // block 2: a NaN among numbers
    x[size_t(3 * blockLen + 5)] = INFINITY;  // block 3: an infinite scale
    x[size_t(3 * blockLen + 6)] = NAN;
    for (int i = 0; i < blockLen; ++i) x[size_t(4 * blockLen + i)] = 0.0f;  // block 4: all zeros
    x[size_t(5 * blockLen + 7)] = -1e-30f;                                  // block 5: tiny values
    for (int i = 0; i < blockLen; ++i) x[size_t(5 * blockLen + i)] *= 1e-20f;
    setKernelLevel(KernelLevel::klScalar);
    QuantAct want;
    quantizeAct(x.data(), int64_t(x.size()), blockLen, want);
    EXPECT_EQ(want.qs[size_t(blockLen + 3)], 3);
    EXPECT_EQ(want.qs[size_t(blockLen + 4)], -3);
    EXPECT_EQ(want.qs[size_t(blockLen + 5)], 0);
    for (KernelLevel l : levels()) {
      setKernelLevel(l);
      QuantAct got;
      quantizeAct(x.data(), int64_t(x.size()), blockLen, got);
      const size_t whole = size_t(6 * blockLen);
      ASSERT_EQ(got.scales.size(), want.scales.size());
      for (size_t i = 0; i < want.scales.size(); ++i)
        EXPECT_EQ(bitsOf(got.scales[i]), bitsOf(want.scales[i])) << "block " << i << " level " << int(l);
      for (size_t i = 0; i < whole; ++i)
        ASSERT_EQ(got.qs[i], want.qs[i]) << "element " << i << " level " << int(l) << " blockLen " << blockLen;
      if (blockLen == 256) {
        for (size_t i = 0; i < whole / 16; ++i) ASSERT_EQ(got.sums[i], want.sums[i]) << "run " << i;
      }
    }
  }
}

TEST(Kernels, WorkedBlocksShortRowsAndTypesWithoutKernel) {
  LevelGuard guard;
  // d = 1.0 and every byte 0x8F against 32 ones of scale 1: the low
  // nibbles give 15 - 8 = 7 each (16 × 7 = 112), the high 8 - 8 = 0.
  std::vector<uint8_t> blk(18, 0x8F);
  blk[0] = 0x00, blk[1] = 0x3C;  // 1.0 as binary16
  QuantAct q;
  q.blockLen = 32;
  q.scales = {1.0f};
  q.qs.assign(32, 1);
  for (KernelLevel l : levels()) {
    setKernelLevel(l);
    EXPECT_EQ(dotQ4_0i(blk.data(), q, 0, 32), 112.0f);
    EXPECT_EQ(dotQ4_0i(blk.data(), q, 0, 31), 0.0f);
    EXPECT_EQ(dotQ8_0i(blk.data(), q, 0, 31), 0.0f);
  }
  std::vector<float> x(256, 0.5f);
  QuantAct k;
  quantizeAct(x.data(), 256, 256, k);
  std::vector<uint8_t> row(210, 0x11);
  EXPECT_EQ(dotQ4K(row.data(), k, 0, 255), 0.0f);
  EXPECT_EQ(dotQ5K(row.data(), k, 0, 255), 0.0f);
  EXPECT_EQ(dotQ6K(row.data(), k, 0, 255), 0.0f);
  for (GgmlType t : {GgmlType::gtF32, GgmlType::gtF16, GgmlType::gtBF16, GgmlType::gtQ4_1, GgmlType::gtQ5_0,
                     GgmlType::gtQ5_1, GgmlType::gtQ8_1, GgmlType::gtQ2_K, GgmlType::gtQ3_K, GgmlType::gtQ8_K}) {
    EXPECT_EQ(actBlockLen(t), 0) << ggmlTypeName(t);
    EXPECT_EQ(dotRowAct(t, row.data(), k, 0, 256), 0.0f) << ggmlTypeName(t);
  }
}

TEST(Kernels, LevelIsClampedToTheMachine) {
  LevelGuard guard;
  EXPECT_EQ(setKernelLevel(KernelLevel::klAvx512), bestKernelLevel());
  const KernelLevel two = uint8_t(bestKernelLevel()) >= 1 ? KernelLevel::klAvx2 : KernelLevel::klScalar;
  EXPECT_EQ(setKernelLevel(KernelLevel::klAvx2), two);
  EXPECT_EQ(setKernelLevel(KernelLevel::klScalar), KernelLevel::klScalar);
  EXPECT_EQ(kernelLevel(), KernelLevel::klScalar);
}

}  // namespace
}  // namespace varno::llm
