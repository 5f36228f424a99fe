// The building blocks: rotary turns, attention against a plain
// transcription for several head groupings, gradients reaching q, k and v,
// and the faults of bad ids, short weights and bad sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "train/elementwise.h"
#include "train/gradcheck.h"
#include "train/nn/blocks.h"
#include "train/reduce.h"

namespace varno::train {
namespace {

// Tries the attention, rotary, embedding and normalisation ops on small tensors and compares them
// with hand formulas, with their own inputs, or with a plain loop in double. Random inputs come
// from seeded generators, so a failing element fails again on the next run. For gradients, a
// closure that builds the graph down to one scalar goes to gradCheck, and sizes that don't fit
// must throw RuntimeFault. The rotary tests take one frequency per pair, 10000^(-2i/headDim):
// headDim 4 gives {1, 0.01}.
std::vector<float> freqs(int64_t headDim) {
  std::vector<float> f;
  for (int64_t i = 0; i < headDim / 2; ++i) f.push_back(float(std::pow(10000.0, -2.0 * double(i) / double(headDim))));
  return f;
}

TensorRef randomTensor(const Shape& shape, int64_t seed, bool grad = true) {
  RandomState rng = RandomState::seeded(seed);
  return randn(shape, rng, 1.0, grad);
}

TEST(Rope, TurnThenTurnBackRestores) {
  RandomState rng = RandomState::seeded(3);
  // Three leading floats, then two heads of 8: 19 in all. The restoring loop compares the leading
  // three as well, so a turn that starts too early shows up.
  std::vector<float> buf(3 + 2 * 8);
  for (float& v : buf) v = float(rng.uniform() * 2 - 1);
  const std::vector<float> before = buf;
  // buf is not reset between layouts while before stays fixed, so 1e-5 has to cover the rounding
  // of four turns.
  for (bool neox : {false, true}) {
    ropeApply(buf, 3, 2, 8, 37, neox, 1.0f, freqs(8));
    EXPECT_NE(buf, before);
    ropeApply(buf, 3, 2, 8, 37, neox, -1.0f, freqs(8));
    for (size_t i = 0; i < buf.size(); ++i) EXPECT_NEAR(buf[i], before[i], 1e-5) << i;
  }
}

TEST(Rope, PairsAdjacentOrHalves) {
  // One pair per head (P = 1) with headDim 4: adjacent turns (0, 1), neox
  // turns (0, 1) too but P = 2 turns (0, 2) and (1, 3).
  const std::vector<float> inv = {1.0f, 0.5f};
  const float c1 = std::cos(1.0f), s1 = std::sin(1.0f), c2 = std::cos(0.5f), s2 = std::sin(0.5f);
  std::vector<float> adj = {1, 2, 3, 4}, neox = {1, 2, 3, 4};
  ropeApply(adj, 0, 1, 4, 1, false, 1.0f, inv);
  ropeApply(neox, 0, 1, 4, 1, true, 1.0f, inv);
  // At position 1 the angle is the frequency itself. A pair (a, b) becomes (a c - b s, a s + b c):
  // adjacent pairs are (1, 2) and (3, 4), neox pairs (1, 3) and (2, 4). Equality is exact, so
  // these expressions stay in float.
  const std::vector<float> wantAdj = {1 * c1 - 2 * s1, 1 * s1 + c1 * 2, 3 * c2 - 4 * s2, 3 * s2 + c2 * 4};
  const std::vector<float> wantNeox = {1 * c1 - 3 * s1, 2 * c2 - 4 * s2, 1 * s1 + c1 * 3, 2 * s2 + c2 * 4};
  EXPECT_EQ(adj, wantAdj);
  EXPECT_EQ(neox, wantNeox);
  // Fewer pairs than headDim / 2 leaves the rest of each head alone.
  std::vector<float> part = {1, 2, 3, 4, 5, 6, 7, 8};
  // One frequency for heads of 4 turns only the first pair of each head; indices 2, 3, 6 and 7
  // must keep their values.
  ropeApply(part, 0, 2, 4, 2, false, 1.0f, {1.0f});
  EXPECT_EQ(part[2], 3.0f);
  EXPECT_EQ(part[7], 8.0f);
  // A pair beyond the buffer is refused before anything turns.
  std::vector<float> shortBuf = {1, 2, 3};
  // The first pair would fit in three floats and the second would not, so an unchanged buffer
  // shows that the bounds are tested ahead of the first turn.
  EXPECT_THROW(ropeApply(shortBuf, 0, 1, 4, 1, false, 1.0f, inv), RuntimeFault);
  EXPECT_EQ(shortBuf, (std::vector<float>{1, 2, 3}));
}

TEST(Rope, PositionZeroPassesValuesAndGradients) {
  TensorRef x = randomTensor({2, 8}, 5);
  // Position 0 makes each angle 0, with cosine 1 and sine 0, so values pass bit for bit and each
  // input gets gradient 1 from the sum.
  TensorRef y = rope(x, 2, 4, {0, 0}, false, freqs(4));
  EXPECT_EQ(y->data, x->data);
  backward(sum(y));
  for (float g : x->grad) EXPECT_EQ(g, 1.0f);
  EXPECT_THROW(rope(x, 2, 4, {0}, false, freqs(4)), RuntimeFault);  // a row without a position
}

// Plain transcription: softmax over j <= i of q.k * scale, then sum p v.
std::vector<float> naiveAttention(const Tensor& q, const Tensor& k, const Tensor& v, int64_t B, int64_t T, int64_t H,
                                  int64_t KV, int64_t hd) {
  std::vector<float> out(size_t(B * T * H * hd));
  const double scale = 1.0 / std::sqrt(double(hd));
  for (int64_t b = 0; b < B; ++b)
    for (int64_t h = 0; h < H; ++h)
      for (int64_t i = 0; i < T; ++i) {
        // Consecutive query heads share a key/value head. With H = 4 and KV = 2, heads 0 and 1
        // read 0, heads 2 and 3 read 1.
        const int64_t kvh = h / (H / KV);
        std::vector<double> p(size_t(i + 1));
        double mx = -1e300, z = 0;
        for (int64_t j = 0; j <= i; ++j) {
          double s = 0;
          for (int64_t l = 0; l < hd; ++l)
            s += double(q.data[size_t((b * T + i) * H * hd + h * hd + l)]) *
                 double(k.data[size_t((b * T + j) * KV * hd + kvh * hd + l)]);
          p[size_t(j)] = s * scale;
          mx = std::max(mx, p[size_t(j)]);
        }
        // Taking off the largest score keeps each exponent at or below 0, so exp cannot overflow;
        // the common factor cancels in p / z. The loop also overwrites p with the unnormalised
        // weights.
        for (double& e : p) z += e = std::exp(e - mx);
        for (int64_t l = 0; l < hd; ++l) {
          double o = 0;
          for (int64_t j = 0; j <= i; ++j)
            o += p[size_t(j)] / z * double(v.data[size_t((b * T + j) * KV * hd + kvh * hd + l)]);
          out[size_t((b * T + i) * H * hd + h * hd + l)] = float(o);
        }
      }
  return out;
}

TEST(Attention, MatchesTranscriptionForEveryGrouping) {
  const int64_t B = 2, T = 5, H = 4, hd = 8;
  // One key/value head per query head, then one for two, then one for all four.
  for (int64_t KV : {4, 2, 1}) {
    SCOPED_TRACE(KV);
    TensorRef q = randomTensor({B * T, H * hd}, 1), k = randomTensor({B * T, KV * hd}, 2),
              v = randomTensor({B * T, KV * hd}, 3);
    TensorRef o = causalAttention(q, k, v, B, T, H, KV, hd);
    const std::vector<float> want = naiveAttention(*q, *k, *v, B, T, H, KV, hd);
    ASSERT_EQ(o->data.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(o->data[i], want[i], 1e-5) << i;
    // Position 0 of each sequence sees only itself: its output is its value row.
    for (int64_t b = 0; b < B; ++b)
      for (int64_t h = 0; h < H; ++h)
        for (int64_t l = 0; l < hd; ++l)
          EXPECT_EQ(o->data[size_t(b * T * H * hd + h * hd + l)],
                    v->data[size_t(b * T * KV * hd + (h / (H / KV)) * hd + l)]);
  }
}

TEST(Attention, SequenceOfOneGivesValueRows) {
  TensorRef q = randomTensor({3, 8}, 4), k = randomTensor({3, 4}, 5), v = randomTensor({3, 4}, 6);
  // With T = 1 the softmax has a single score and gives exactly 1 whatever q and k hold. Both
  // query heads share the one key/value head, so each output row is the value row twice.
  TensorRef o = causalAttention(q, k, v, 3, 1, 2, 1, 4);
  for (int64_t r = 0; r < 3; ++r)
    for (int64_t h = 0; h < 2; ++h)
      for (int64_t l = 0; l < 4; ++l) EXPECT_EQ(o->data[size_t(r * 8 + h * 4 + l)], v->data[size_t(r * 4 + l)]);
}

TEST(Attention, GradientsReachQKVAndCheckNumerically) {
  const int64_t B = 2, T = 4, H = 2, KV = 1, hd = 4;
  TensorRef q = randomTensor({B * T, H * hd}, 7), k = randomTensor({B * T, KV * hd}, 8),
            v = randomTensor({B * T, KV * hd}, 9, false);
  TensorRef w = randomTensor({B * T, H * hd}, 10, false);
  // The fixed weights w give each output element its own share of the loss. The tensors are
  // captured by reference, so each call reads their current data.
  const auto f = [&] { return sum(causalAttention(q, k, v, B, T, H, KV, hd) * w); };
  backward(f());
  // v does not require gradients, and still gets one of full length.
  EXPECT_EQ(q->grad.size(), q->data.size());
  EXPECT_EQ(k->grad.size(), k->data.size());
  EXPECT_EQ(v->grad.size(), v->data.size());
  EXPECT_LT(gradCheck(f, q, 20, 1e-2), 1e-2);
  EXPECT_LT(gradCheck(f, k, 20, 1e-2), 1e-2);
  // Set only now, because the size check above needs v without the flag.
  v->requiresGrad = true;
  EXPECT_LT(gradCheck(f, v, 20, 1e-2), 1e-2);
}

TEST(Attention, RefusesBadSizesBeforeAnyWork) {
  // These shapes fit B = 1, T = 4, H = 2, KV = 1, hd = 4. The calls below change the head counts
  // or the batch: B = 2 would need 64 values of q, which has 32.
  TensorRef q = randomTensor({4, 8}, 1), k = randomTensor({4, 4}, 2), v = randomTensor({4, 4}, 3);
  EXPECT_THROW(causalAttention(q, k, v, 1, 4, 2, 0, 4), RuntimeFault);  // no key/value head
  EXPECT_THROW(causalAttention(q, k, v, 1, 4, 3, 2, 4), RuntimeFault);  // 3 heads over 2
  EXPECT_THROW(causalAttention(q, k, v, 2, 4, 2, 1, 4), RuntimeFault);  // q too short
  EXPECT_THROW(causalAttention(q, k, v, 0, 4, 2, 1, 4), RuntimeFault);  // empty
}

TEST(Embedding, RepeatedIdsAddAndBadIdsFault) {
  TensorRef table = randomTensor({5, 3}, 11);
  TensorRef e = embedding(table, {4, 1, 4});
  // Row 2 of the result is table row 4, and rows are 3 wide: element 6 comes from element 12.
  EXPECT_EQ(e->data[6], table->data[12]);
  backward(sum(e));
  // Id 4 occurs twice and collects 1 + 1, id 1 once, id 0 not at all.
  EXPECT_EQ(table->grad[12], 2.0f);
  EXPECT_EQ(table->grad[3], 1.0f);
  EXPECT_EQ(table->grad[0], 0.0f);
  for (int64_t bad : {-1, 5}) EXPECT_THROW(embedding(table, {0, bad}), RuntimeFault);
}

TEST(RmsNorm, KnownRowZerosAndGradient) {
  TensorRef x = fromSeq(std::vector<float>{3, 4, 0, 0}, {2, 2}, true);
  TensorRef ones = full({2}, 1.0f);
  TensorRef y = rmsnorm(x, ones, 0.0);
  // The root mean square of (3, 4) is sqrt(25 / 2) = 3.5355, and 3 / 3.5355 = 0.8485.
  EXPECT_NEAR(y->data[0], 0.8485281, 1e-6);
  EXPECT_NEAR(y->data[1], 1.1313708, 1e-6);
  // For a zero row eps alone keeps the divisor above 0, so the result is 0 and not NaN.
  TensorRef z = rmsnorm(fromSeq(std::vector<float>{0, 0}, {1, 2}), ones, 1e-5);
  EXPECT_EQ(z->data, (std::vector<float>{0, 0}));
  EXPECT_THROW(rmsnorm(x, full({1}, 1.0f), 1e-5), RuntimeFault);
  TensorRef xs = randomTensor({3, 6}, 12), w = randomTensor({6}, 13), c = randomTensor({3, 6}, 14, false);
  const auto f = [&] { return sum(rmsnorm(xs, w, 1e-5) * c); };
  // 18 and 6 are the full element counts of xs and w.
  EXPECT_LT(gradCheck(f, xs, 18, 1e-2), 1e-2);
  EXPECT_LT(gradCheck(f, w, 6, 1e-2), 1e-2);
}

}  // namespace
}  // namespace varno::train
