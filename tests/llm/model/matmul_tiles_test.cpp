// The matrix product of a batch spread over the pool in groups of rows for
// the tile kernels: every token's outputs have the bits of that token's
// product alone, whatever the thread count and the rows left over.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/random.h"
#include "llm/model/forward.h"
#include "llm/parallel/pool.h"
#include "llm/quant/kernels.h"
#include "llm/quant/quantize.h"

namespace varno::llm {
namespace {

TEST(MatmulTiles, EachTokenGetsTheBitsOfItsOwnProduct) {
  RandomState r = RandomState::seeded(61);
  const int64_t cols = 96;
  for (GgmlType type : {GgmlType::gtQ4_0, GgmlType::gtQ8_0}) {
    // 37 rows: groups of sixteen and a part; 300 rows: many chunks.
    for (int64_t rows : {int64_t(37), int64_t(300)}) {
      std::vector<float> wf(size_t(rows * cols));
      for (float& v : wf) v = float(r.uniform() - 0.5);
      const std::vector<uint8_t> bytes = quantize(type, wf);
      QMat w;
      w.type = type;
      w.rows = rows, w.cols = cols, w.rowBytes = rowBytes(type, cols), w.data = bytes.data();
      // Q8_0 takes the int8 path below 5 tokens only.
      const int64_t most = type == GgmlType::gtQ8_0 ? 4 : 35;
      std::vector<float> x(size_t(most * cols));
      for (float& v : x) v = float(r.uniform() * 4 - 2);
      for (int64_t threads : {int64_t(1), int64_t(5)}) {
        setThreads(threads);
        std::vector<float> alone(size_t(most * rows));
        for (int64_t t = 0; t < most; ++t) matmul(w, x.data() + t * cols, alone.data() + t * rows, 1);
        for (int64_t nTok : {int64_t(2), int64_t(4), int64_t(17), most}) {
          if (nTok > most) continue;
          std::vector<float> y(size_t(nTok * rows), -1.0f);
          matmul(w, x.data(), y.data(), nTok);
          EXPECT_EQ(std::memcmp(y.data(), alone.data(), y.size() * 4), 0)
              << ggmlTypeName(type) << " rows " << rows << " tokens " << nTok << " threads " << threads;
        }
      }
    }
  }
  setThreads(4);
}

// Rows laid out eight by eight take the batched kernels over the pool, and
// an input of 256 blocks or more is quantised on the pool: every token's
// outputs still have the bits of its own product, on any thread count,
// for token counts around the tiles and rows past the last whole group.
TEST(MatmulTiles, InterleavedBatchesGiveEachTokenItsOwnBits) {
  RandomState r = RandomState::seeded(67);
  struct Case {
    GgmlType type;
    int64_t cols;
  };
  for (const Case& c : {Case{GgmlType::gtQ4_0, 512}, Case{GgmlType::gtQ4_K, 2048}, Case{GgmlType::gtQ6_K, 2048}}) {
    for (int64_t rows : {int64_t(37), int64_t(300)}) {
      std::vector<float> wf(size_t(rows * c.cols));
      for (float& v : wf) v = float(r.uniform() - 0.5);
      std::vector<uint8_t> bytes = quantize(c.type, wf);
      QMat w;
      w.type = c.type;
      w.rows = rows, w.cols = c.cols, w.rowBytes = rowBytes(c.type, c.cols);
      interleaveRowsX8(c.type, bytes.data(), w.rowBytes, rows);
      w.data = bytes.data();
      w.interleaved8 = true;
      const int64_t most = 35;
      std::vector<float> x(size_t(most * c.cols));
      for (float& v : x) v = float(r.uniform() * 4 - 2);
      for (int64_t threads : {int64_t(1), int64_t(5)}) {
        setThreads(threads);
        std::vector<float> alone(size_t(most * rows));
        for (int64_t t = 0; t < most; ++t) matmul(w, x.data() + t * c.cols, alone.data() + t * rows, 1);
        for (int64_t nTok : {int64_t(2), int64_t(9), int64_t(17), most}) {
          std::vector<float> y(size_t(nTok * rows), -1.0f);
          matmul(w, x.data(), y.data(), nTok);
          EXPECT_EQ(std::memcmp(y.data(), alone.data(), y.size() * 4), 0)
              << ggmlTypeName(c.type) << " rows " << rows << " tokens " << nTok << " threads " << threads;
        }
      }
    }
  }
  setThreads(4);
}

// Q8_0 batches of five tokens or more go through decoded rows, split over
// the pool by whole groups of rows: each output has the bits of dotF32 of
// its decoded row and its token, on the group boundaries and the short last
// group as everywhere else.
TEST(MatmulTiles, DecodedBatchesGiveEachRowsDotF32) {
  RandomState r = RandomState::seeded(62);
  const int64_t cols = 96;
  // 7 rows: less than one group; 53: two groups and a part; 300: many
  // groups over many chunks.
  for (int64_t rows : {int64_t(7), int64_t(53), int64_t(300)}) {
    std::vector<float> wf(size_t(rows * cols));
    for (float& v : wf) v = float(r.uniform() - 0.5);
    const std::vector<uint8_t> bytes = quantize(GgmlType::gtQ8_0, wf);
    QMat w;
    w.type = GgmlType::gtQ8_0;
    w.rows = rows, w.cols = cols, w.rowBytes = rowBytes(w.type, cols), w.data = bytes.data();
    const int64_t most = 19;
    std::vector<float> x(size_t(most * cols));
    for (float& v : x) v = float(r.uniform() * 4 - 2);
    std::vector<float> want(size_t(most * rows));
    for (int64_t row = 0; row < rows; ++row) {
      const std::vector<float> d = dequantRow(w.type, bytes.data() + w.rowBytes * row, cols);
      for (int64_t t = 0; t < most; ++t) want[size_t(t * rows + row)] = dotF32(d.data(), x.data() + t * cols, cols);
    }
    for (int64_t threads : {int64_t(1), int64_t(3), int64_t(8)}) {
      setThreads(threads);
      for (int64_t nTok : {int64_t(5), int64_t(8), most}) {
        std::vector<float> y(size_t(nTok * rows), -1.0f);
        matmul(w, x.data(), y.data(), nTok);
        EXPECT_EQ(std::memcmp(y.data(), want.data(), y.size() * 4), 0)
            << "rows " << rows << " tokens " << nTok << " threads " << threads;
      }
    }
  }
  setThreads(4);
}

}  // namespace
}  // namespace varno::llm
