// The batched int8 product: every (row, token) of a tile product has the
// bits of the one-row scalar kernel, at every level the machine has, on
// shapes with whole and partial groups of rows and tiles of tokens.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/random.h"
#include "llm/quant/kernels.h"
#include "llm/quant/kernels_tiles.h"
#include "llm/quant/quantize.h"
#include "tests/llm/quant/kernel_test_rows.h"

namespace varno::llm {
namespace {

using kernel_test::bitsOf;
using kernel_test::LevelGuard;
using kernel_test::levels;
using kernel_test::randomFloats;
using kernel_test::randomRow;

// 45 rows (two whole groups of sixteen and a part), taken from row 0 and
// from row 3, times 1 to 33 tokens (partial and whole tiles of sixteen),
// over 1 to 9 blocks; one token's first block quantises to ±127 and
// another's is all zeros (scale 0). The outputs are written with a stride
// wider than the rows: the gaps must stay untouched. One type per call,
// which stops at the type's first wrong value.
void checkTilesOfType(GgmlType t, RandomState& r) {
  const float sentinel = -12345.5f;
  const int bl = actBlockLen(t);
  const std::vector<int64_t> blockCounts =
      bl == 32 ? std::vector<int64_t>{1, 2, 3, 5, 8, 9} : std::vector<int64_t>{1, 2};
  for (int64_t nb : blockCounts) {
    const int64_t n = nb * bl, nRows = 45, rb = rowBytes(t, n);
    for (bool raw : {false, true}) {
      std::vector<uint8_t> mat;
      for (int64_t i = 0; i < nRows; ++i) {
        const std::vector<uint8_t> row = randomRow(r, t, n, raw);
        mat.insert(mat.end(), row.begin(), row.end());
      }
      for (int64_t nTok : {1, 2, 3, 5, 7, 11, 16, 17, 33}) {
        std::vector<float> x = randomFloats(r, size_t(nTok * n), 3.0);
        for (int64_t e = 0; e < bl; ++e) x[size_t(e)] = e % 2 ? 3.0f : -3.0f;
        if (nTok > 1)
          for (int64_t e = 0; e < bl; ++e) x[size_t(n + e)] = 0.0f;
        QuantAct q;
        quantizeAct(x.data(), nTok * n, bl, q);
        setKernelLevel(KernelLevel::klScalar);
        std::vector<float> want(size_t(nTok * nRows));
        for (int64_t tok = 0; tok < nTok; ++tok)
          for (int64_t i = 0; i < nRows; ++i)
            want[size_t(tok * nRows + i)] = dotRowAct(t, mat.data() + i * rb, q, tok * n, n);
        for (KernelLevel l : levels()) {
          setKernelLevel(l);
          TileAct p;
          packTileAct(q, p, 0, prepareTileAct(t, q, nTok, n, p));
          for (int64_t from : {int64_t(0), int64_t(3)}) {
            const int64_t count = nRows - from, stride = nRows + 5;
            std::vector<float> got(size_t(nTok * stride), sentinel);
            dotTilesAct(t, mat.data() + from * rb, rb, count, q, p, got.data(), stride);
            for (int64_t tok = 0; tok < nTok; ++tok)
              for (int64_t i = 0; i < stride; ++i) {
                const float g = got[size_t(tok * stride + i)];
                const float w = i < count ? want[size_t(tok * nRows + from + i)] : sentinel;
                ASSERT_EQ(bitsOf(g), bitsOf(w))
                    << ggmlTypeName(t) << " blocks " << nb << " raw " << raw << " tokens " << nTok << " level "
                    << int(l) << " from " << from << " token " << tok << " row " << i;
              }
          }
        }
      }
    }
  }
}

TEST(KernelTiles, EveryRowAndTokenHasTheScalarBits) {
  LevelGuard guard;
  RandomState r = RandomState::seeded(59);
  for (GgmlType t : {GgmlType::gtQ4_0, GgmlType::gtQ8_0, GgmlType::gtQ4_K, GgmlType::gtQ6_K, GgmlType::gtQ5_K})
    checkTilesOfType(t, r);
}

// The tile kernels exist where the level has them, and an unprepared or
// foreign TileAct falls back to the per-token loop rather than reading it.
TEST(KernelTiles, TheKernelIsTakenOnlyWhereItExists) {
  LevelGuard guard;
  setKernelLevel(KernelLevel::klScalar);
  EXPECT_FALSE(tileKernelFor(GgmlType::gtQ4_0));
  if (bestKernelLevel() == KernelLevel::klAvx512) {
    setKernelLevel(KernelLevel::klAvx512);
    EXPECT_TRUE(tileKernelFor(GgmlType::gtQ4_0));
    EXPECT_FALSE(tileKernelFor(GgmlType::gtF32));
  }
  RandomState r = RandomState::seeded(7);
  const int64_t n = 64, nTok = 3;
  const std::vector<uint8_t> row = randomRow(r, GgmlType::gtQ4_0, n, false);
  const std::vector<float> x = randomFloats(r, size_t(nTok * n), 1.0);
  QuantAct q;
  quantizeAct(x.data(), nTok * n, 32, q);
  TileAct p;
  packTileAct(q, p, 0, prepareTileAct(GgmlType::gtQ8_0, q, nTok, n, p));
  // Prepared for Q8_0, used with a Q4_0 row.
  std::vector<float> y(size_t(nTok), 0.0f);
  dotTilesAct(GgmlType::gtQ4_0, row.data(), rowBytes(GgmlType::gtQ4_0, n), 1, q, p, y.data(), 1);
  for (int64_t tok = 0; tok < nTok; ++tok)
    EXPECT_EQ(bitsOf(y[size_t(tok)]), bitsOf(dotRowAct(GgmlType::gtQ4_0, row.data(), q, tok * n, n)));
}

}  // namespace
}  // namespace varno::llm
