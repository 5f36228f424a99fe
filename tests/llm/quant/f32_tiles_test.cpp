// The float tiles: every (row, token) of a block product has the bits of
// dotF32 for that pair, at every level the machine has and on both the
// eight- and sixteen-lane roads, on blocks with whole and partial groups of
// rows and tokens (odd row counts leave a pair half empty), rows whose
// length leaves a tail, and strides wider than the rows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/random.h"
#include "llm/quant/f32_tiles.h"
#include "llm/quant/kernels.h"
#include "tests/llm/quant/kernel_test_rows.h"

namespace varno::llm {
namespace {

using kernel_test::bitsOf;
using kernel_test::LevelGuard;
using kernel_test::levels;
using kernel_test::randomFloats;

struct WideGuard {
  ~WideGuard() { detail::allowWideF32Tiles(true); }
};

TEST(F32Tiles, EveryPairHasTheBitsOfDotF32) {
  LevelGuard guard;
  WideGuard wideGuard;
  RandomState r(20261218);
  const float sentinel = -12345.5f;
  for (int64_t n : {1, 7, 8, 13, 64, 200, 1029}) {
    const int64_t nRows = 8, rowStride = n + 3, xStride = n + 5;
    // Magnitudes spread over many binades so that any change of the order
    // of the additions changes some result's last bits.
    std::vector<float> rows = randomFloats(r, size_t(nRows * rowStride), 1.0);
    for (size_t i = 0; i < rows.size(); i += 3) rows[i] *= float(std::ldexp(1.0, int(i % 23) - 11));
    for (int64_t nTok : {1, 2, 3, 4, 5, 7, 8, 9, 16, 19}) {
      std::vector<float> x = randomFloats(r, size_t(nTok * xStride), 4.0);
      if (nTok > 2) x[size_t(2 * xStride)] = std::numeric_limits<float>::infinity();
      for (int64_t from : {int64_t(0), int64_t(2)}) {
        for (int64_t count = 1; from + count <= nRows; ++count) {
          for (KernelLevel l : levels()) {
            for (bool wide : {false, true}) {
              if (!detail::allowWideF32Tiles(wide) && wide) continue;
              setKernelLevel(l);
              const int64_t yStride = count + 2;
              std::vector<float> y(size_t(nTok * yStride), sentinel);
              dotF32Tiles(rows.data() + from * rowStride, rowStride, count, x.data(), xStride, nTok, n, y.data(),
                          yStride);
              setKernelLevel(KernelLevel::klScalar);
              for (int64_t t = 0; t < nTok; ++t) {
                for (int64_t i = 0; i < yStride; ++i) {
                  const float got = y[size_t(t * yStride + i)];
                  if (i >= count) {
                    ASSERT_EQ(bitsOf(got), bitsOf(sentinel)) << "gap written, n " << n << " row " << i;
                    continue;
                  }
                  const float want = dotF32(rows.data() + (from + i) * rowStride, x.data() + t * xStride, n);
                  ASSERT_EQ(bitsOf(got), bitsOf(want))
                      << "level " << int(l) << (wide ? " wide" : "") << " n " << n << " tokens " << nTok << " rows "
                      << from << "+" << count << " pair (" << i << ", " << t << ")";
                }
              }
            }
          }
        }
      }
    }
  }
}

// Blocks of more rows than the kernels work through together, and rows
// long enough for several slices of elements with a tail: each pair keeps
// dotF32's bits across the block and slice boundaries.
TEST(F32Tiles, RowBlocksAndSlicesKeepTheBitsOfDotF32) {
  LevelGuard guard;
  WideGuard wideGuard;
  RandomState r(20261225);
  for (int64_t n : {1029, 2056}) {
    const int64_t nRows = 53, rowStride = n + 1, xStride = n + 7;
    std::vector<float> rows = randomFloats(r, size_t(nRows * rowStride), 1.0);
    for (size_t i = 0; i < rows.size(); i += 5) rows[i] *= float(std::ldexp(1.0, int(i % 19) - 9));
    for (int64_t nTok : {1, 4, 5, 7, 13}) {
      std::vector<float> x = randomFloats(r, size_t(nTok * xStride), 4.0);
      for (int64_t from : {int64_t(0), int64_t(1)}) {
        for (int64_t count : {int64_t(23), int64_t(24), int64_t(25), int64_t(52)}) {
          for (KernelLevel l : levels()) {
            for (bool wide : {false, true}) {
              if (!detail::allowWideF32Tiles(wide) && wide) continue;
              setKernelLevel(l);
              std::vector<float> y(size_t(nTok * count));
              dotF32Tiles(rows.data() + from * rowStride, rowStride, count, x.data(), xStride, nTok, n, y.data(),
                          count);
              setKernelLevel(KernelLevel::klScalar);
              for (int64_t t = 0; t < nTok; ++t)
                for (int64_t i = 0; i < count; ++i)
                  ASSERT_EQ(bitsOf(y[size_t(t * count + i)]),
                            bitsOf(dotF32(rows.data() + (from + i) * rowStride, x.data() + t * xStride, n)))
                      << "level " << int(l) << (wide ? " wide" : "") << " n " << n << " tokens " << nTok << " rows "
                      << from << "+" << count << " pair (" << i << ", " << t << ")";
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace varno::llm
