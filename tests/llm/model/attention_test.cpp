// Attention at every instruction set and every grouping of heads into work
// items against a plain transcription of the per-query loop, bit for bit,
// on grouped and ungrouped heads, heads whose width is not a multiple of
// eight or sixty-four, several batch sizes and window positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "llm/model/attention.h"
#include "llm/quant/f32_tiles.h"
#include "llm/quant/kernels.h"

namespace varno::llm {
namespace attn_test {

// The float dot product's defined order, written out again here.
float plainDot(const float* a, const float* b, int64_t n) {
  float s[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  int64_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (int k = 0; k < 8; ++k) s[k] += a[i + k] * b[i + k];
  const float t23 = s[2] + s[3], t45 = s[4] + s[5], t67 = s[6] + s[7];
  for (; i < n; ++i) s[0] += a[i] * b[i];
  return t67 + (t45 + (t23 + (s[1] + s[0])));
}

struct Shape {
  int64_t nHeads, nKvHeads, headDim;
};

struct Buffers {
  std::vector<float> q, kCache, vCache;
  std::vector<float> keys, values;  // the tested layer's, position by position (kvDim each)
};

// The per-(token, head) loop over the keys and values as the projections
// gave them.
std::vector<float> plainAttention(const Shape& s, const Buffers& b, int64_t nCtx, int64_t p0, int64_t n) {
  const int64_t hd = s.headDim, qDim = s.nHeads * hd, kvDim = s.nKvHeads * hd;
  const float scale = 1.0f / std::sqrt(float(hd));
  std::vector<float> att(size_t(n * qDim));
  std::vector<float> score(static_cast<size_t>(nCtx));
  for (int64_t t = 0; t < n; ++t)
    for (int64_t h = 0; h < s.nHeads; ++h) {
      const int64_t g = h / (s.nHeads / s.nKvHeads), pos = p0 + t;
      const float* query = b.q.data() + t * qDim + h * hd;
      auto row = [&](const std::vector<float>& rows, int64_t p) { return rows.data() + p * kvDim + g * hd; };
      float maxScore = -std::numeric_limits<float>::infinity();
      for (int64_t p = 0; p <= pos; ++p) {
        score[size_t(p)] = plainDot(query, row(b.keys, p), hd) * scale;
        if (score[size_t(p)] > maxScore) maxScore = score[size_t(p)];
      }
      float sum = 0.0f;
      for (int64_t p = 0; p <= pos; ++p) {
        score[size_t(p)] = std::exp(score[size_t(p)] - maxScore);
        sum += score[size_t(p)];
      }
      float* out = att.data() + t * qDim + h * hd;
      for (int64_t d = 0; d < hd; ++d) out[d] = 0.0f;
      for (int64_t p = 0; p <= pos; ++p) {
        const float w = score[size_t(p)] * (1.0f / sum);
        const float* v = row(b.values, p);
        for (int64_t d = 0; d < hd; ++d) out[d] += v[d] * w;
      }
    }
  return att;
}

std::vector<KernelLevel> attnLevels() {
  std::vector<KernelLevel> v;
  for (KernelLevel l : {KernelLevel::klScalar, KernelLevel::klAvx2, KernelLevel::klAvx512})
    if (uint8_t(l) <= uint8_t(bestKernelLevel())) v.push_back(l);
  return v;
}

TEST(Attention, EveryLevelAndGroupingGivesThePlainLoopsBits) {
  const Shape shapes[] = {
      {32, 4, 64},   // grouped by eight, the 1.1B model's heads
      {12, 12, 64},  // one query per key/value head
      {6, 2, 20},    // groups of three; two lanes of eight and a tail of four
      {4, 1, 128},   // wide heads
      {8, 2, 72},    // a 64-wide run, then one of eight
      {3, 3, 5},     // heads narrower than a lane group
      {19, 1, 16},   // nine pairs and one head more: the pairs' scores in two passes
  };
  const int64_t nLayers = 2, layer = 1;
  std::mt19937 gen(7);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  int compared = 0;
  for (const Shape& s : shapes)
    for (int64_t n : {1, 3, 9})
      for (int64_t p0 : {0, 5, 37}) {
        const int64_t hd = s.headDim, qDim = s.nHeads * hd, kvDim = s.nKvHeads * hd;
        const int64_t nCtx = p0 + n + 3;
        Buffers b;
        b.q.resize(size_t(n * qDim));
        // Large queries make some weights underflow to zero and the
        // maximum matter.
        for (float& x : b.q) x = normal(gen) * (p0 == 37 ? 6.0f : 1.0f);
        // Positions the window never reaches, and the other layer, hold
        // NaN: reading one would show in every output.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const auto cacheFloats = size_t(attnCacheFloats(nLayers, s.nKvHeads, hd, nCtx));
        b.kCache.assign(cacheFloats, nan);
        b.vCache.assign(cacheFloats, nan);
        b.keys.resize(size_t((p0 + n) * kvDim));
        b.values.resize(b.keys.size());
        for (float& x : b.keys) x = normal(gen);
        for (float& x : b.values) x = normal(gen);
        for (int64_t p = 0; p < p0 + n; ++p)
          attnCacheStore(b.kCache.data(), b.vCache.data(), s.nKvHeads, hd, nCtx, layer, p, b.keys.data() + p * kvDim,
                         b.values.data() + p * kvDim);
        const std::vector<float> want = plainAttention(s, b, nCtx, p0, n);
        const int64_t group = s.nHeads / s.nKvHeads;
        for (KernelLevel level : attnLevels())
          for (bool wide : {false, true}) {
            setKernelLevel(level);
            // The sixteen-lane item also runs at the AVX2 level where
            // AVX-512F is there: both roads at every level.
            if (!detail::allowWideF32Tiles(wide) && wide) continue;
            for (int64_t perItem = 1; perItem <= group; ++perItem) {
              if (group % perItem != 0) continue;
              std::vector<float> att(size_t(n * qDim), nan);
              AttnJob job{
                  b.q.data(), att.data(), b.kCache.data(), b.vCache.data(), s.nHeads, s.nKvHeads, hd, nCtx, layer,
                  p0,         n,          perItem};
              std::vector<float> scratch(size_t(attnScratchFloats(perItem, nCtx, hd)));
              // Two calls, as two workers would split the items.
              const int64_t items = attnItems(job), half = items / 2;
              attnRun(job, 0, half, scratch.data());
              attnRun(job, half, items, scratch.data());
              ASSERT_EQ(std::memcmp(att.data(), want.data(), want.size() * 4), 0)
                  << "heads " << s.nHeads << "/" << s.nKvHeads << " × " << hd << ", " << n << " tokens after " << p0
                  << ", level " << int(level) << (wide ? " (sixteen lanes)" : "") << ", " << perItem
                  << " heads per item";
              ++compared;
            }
          }
      }
  detail::allowWideF32Tiles(true);
  setKernelLevel(bestKernelLevel());
  EXPECT_GT(compared, 100);
}

TEST(Attention, ItemsGroupHeadsOnlyWhileEveryWorkerHasSeveral) {
  struct Case {
    int64_t nHeads, nKvHeads, nTokens, threads, want;
  };
  const Case cases[] = {
      {32, 4, 74, 8, 8},  // a prompt: whole groups
      {32, 4, 1, 8, 1},   // one token: one head per item, 32 items
      {32, 4, 2, 8, 2},   // 32 items of two heads
      {32, 4, 1, 2, 4},   // 8 items for 2 workers
      {12, 12, 1, 2, 1},  // nothing to group
      {6, 2, 4, 1, 3},    // a group of three stays whole
      {6, 2, 1, 1, 1},    // two items of three would be too few
  };
  for (const Case& c : cases)
    EXPECT_EQ(attnHeadsPerItem(c.nHeads, c.nKvHeads, c.nTokens, c.threads), c.want)
        << c.nHeads << "/" << c.nKvHeads << ", " << c.nTokens << " tokens, " << c.threads << " threads";
}

}  // namespace attn_test
}  // namespace varno::llm
