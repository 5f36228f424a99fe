// Reductions, activations, softmax, cross-entropy, concatenation, dropout
// and gradCheck: the edge cases whose values are known exactly, the
// faults, and gradCheck below 1e-2 for every operation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/random.h"
#include "train/activations.h"
#include "train/dense.h"
#include "train/elementwise.h"
#include "train/gradcheck.h"
#include "train/losses.h"
#include "train/reduce.h"

namespace varno::train {
namespace {

TensorRef seq(std::vector<float> v, Shape s, bool rg = false) { return fromSeq(v, s, rg); }

TEST(Reductions, SumMeanAndConcatenation) {
  // An empty tensor still sums to one element, 0, not to an empty result.
  EXPECT_EQ(sum(newTensor({0}))->data, (Floats{0.0f}));
  TensorRef x = seq({1, 2, 3, 4}, {4}, true);
  TensorRef s = sum(x);
  EXPECT_EQ(s->data, (Floats{10.0f}));
  backward(s);
  EXPECT_EQ(x->grad, (Floats{1, 1, 1, 1}));
  TensorRef y = seq({1, 2, 3, 4}, {4}, true);
  TensorRef m = mean(y);
  EXPECT_EQ(m->data, (Floats{2.5f}));
  backward(m);
  // Each of the four inputs contributes a quarter to the mean, so a quarter flows back to each.
  EXPECT_EQ(y->grad, (Floats{0.25f, 0.25f, 0.25f, 0.25f}));

  // Only a asks for a gradient. After backward b must not even have a buffer, which shows that
  // concatCols skips inputs that need none.
  TensorRef a = seq({1, 2, 3, 4, 5, 6}, {2, 3}, true), b = seq({7, 8}, {2, 1});
  TensorRef c = concatCols(a, b);
  EXPECT_EQ(c->shape, (Shape{2, 4}));
  // Storage is row after row, so the new column lands inside the data: row 0 is 1 2 3 then 7, row
  // 1 is 4 5 6 then 8.
  EXPECT_EQ(c->data, (Floats{1, 2, 3, 7, 4, 5, 6, 8}));
  backward(sum(c));
  EXPECT_EQ(a->grad.size(), 6u);
  EXPECT_TRUE(b->grad.empty());
  // The row counts, 2 and 1, differ; the single row is not repeated to fit.
  EXPECT_THROW(concatCols(seq({1, 2, 3, 4}, {2, 2}), seq({1}, {1, 1})), RuntimeFault);
  EXPECT_THROW(item(newTensor({0})), RuntimeFault);
}

TEST(Activations, KnownValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  TensorRef r = seq({0.0f, nan, -2.0f, 3.0f}, {4}, true);
  TensorRef y = relu(r);
  // NaN counts as not positive: relu turns it into 0 and passes no gradient through it.
  EXPECT_EQ(y->data, (Floats{0, 0, 0, 3}));
  backward(sum(y));
  EXPECT_EQ(r->grad, (Floats{0, 0, 0, 1}));
  EXPECT_EQ(softmax(seq({2, 2, 2, 2}, {4}))->data, (Floats{0.25f, 0.25f, 0.25f, 0.25f}));
  // e^1000 overflows a float, so this holds only if the row maximum is taken off first: both
  // become e^0 = 1, hence 0.5.
  EXPECT_EQ(softmax(seq({1000, 1000}, {1, 2}))->data, (Floats{0.5f, 0.5f}));
  // A NaN never becomes the maximum.
  const Floats sn = softmax(seq({nan, 0.0f}, {2}))->data;
  EXPECT_TRUE(std::isnan(sn[0]));
}

TEST(CrossEntropy, EqualLogitsIgnoredRowsAndLargeValues) {
  for (int K : {2, 5, 32}) {
    TensorRef x = full({1, K}, 0.7f, true);
    TensorRef l = crossEntropy(x, {1});
    EXPECT_NEAR(l->data[0], std::log(float(K)), 1e-6);
    // The factor 3 proves that the backward pass multiplies by the incoming gradient instead of
    // assuming 1. With K = 5 each softmax value is 0.2, so the target gets 3 * (0.2 - 1) = -2.4
    // and the others 0.6.
    TensorRef g = scale(l, 3.0f);
    backward(g);
    for (int j = 0; j < K; ++j)
      EXPECT_FLOAT_EQ(x->grad[size_t(j)], j == 1 ? 3.0f * (1.0f / float(K) - 1.0f) : 3.0f / float(K));
  }
  // The loss is ln(e^1000 + 1) - 0, which is 1000 in float; a naive exponential would give
  // infinity.
  EXPECT_EQ(crossEntropy(seq({1000, 0}, {1, 2}), {1})->data[0], 1000.0f);
  // Rows with losses 1 and 3 (and a third ignored) give 2.
  const float l1 = std::log(std::exp(1.0f) - 1.0f);  // logits [0, l1] target 0: loss ln(1 + e^l1) = 1
  const float l3 = std::log(std::exp(3.0f) - 1.0f);
  // The target -1 takes the third row out of the divisor as well: (1 + 3) / 2 = 2, not 4 / 3.
  EXPECT_NEAR(crossEntropy(seq({0, l1, 0, l3, 5, 5}, {3, 2}), {0, 0, -1})->data[0], 2.0f, 1e-6);
  TensorRef none = seq({1, 2, 3, 4}, {2, 2}, true);
  // With no row counted the mean would be 0 / 0. The loss must be 0, and backward must still leave
  // a gradient of zeros.
  TensorRef z = crossEntropy(none, {-1, -1});
  EXPECT_EQ(z->data[0], 0.0f);
  backward(z);
  EXPECT_EQ(none->grad, (Floats{0, 0, 0, 0}));
}

TEST(CrossEntropy, BadTargetsFaultBeforeAnyWork) {
  TensorRef x = seq({1, 2, 3, 4}, {2, 2}, true);
  try {
    // Two classes allow targets 0 and 1, so the 2 in row 1 is out of range and the message has to
    // name that row.
    crossEntropy(x, {0, 2});
    ADD_FAILURE();
  } catch (const RuntimeFault& e) {
    EXPECT_EQ(e.kind(), FaultKind::index);
    EXPECT_NE(std::string(e.what()).find("ligne 1"), std::string::npos) << e.what();
  }
  try {
    crossEntropy(x, {0});
    ADD_FAILURE();
  } catch (const RuntimeFault& e) {
    // The whole text is compared, trailing space included, so rewording the check breaks this
    // test.
    EXPECT_EQ(std::string(e.what()), "autograd(601, 3) `targets.len == N` ");
  }
  EXPECT_THROW(crossEntropy(newTensor({0, 3}), {}), RuntimeFault);
}

TEST(Dropout, IdentityWhenOffAllZeroAtRateOneMaskOtherwise) {
  RandomState rng = RandomState::seeded(1);
  const RandomState before = rng;
  TensorRef x = seq({1, 2, 3, 4, 5, 6, 7, 8}, {8}, true);
  // Comparing pointers shows that the input itself comes back, without a copy or a graph node.
  EXPECT_EQ(dropout(x, rng, 0.0).get(), x.get());
  gradEnabled = false;
  EXPECT_EQ(dropout(x, rng, 0.5).get(), x.get());
  // gradEnabled outlives this test, so it has to be switched on again before the backward below.
  gradEnabled = true;
  // Neither identity case may draw from the generator, or switching dropout off would shift later
  // random numbers.
  EXPECT_EQ(rng.s0, before.s0);
  // At rate 1 the usual factor 1 / (1 - rate) would divide by zero; the result must be plain
  // zeros.
  EXPECT_EQ(dropout(x, rng, 1.0)->data, Floats(8, 0.0f));
  RandomState r2 = RandomState::seeded(2);
  TensorRef y = dropout(x, r2, 0.5);
  backward(sum(y));
  // A second generator with the same seed replays the mask: one draw per element in order, 0 below
  // the rate, otherwise 1 / (1 - 0.5) = 2. The gradient of the sum is that mask.
  RandomState again = RandomState::seeded(2);
  for (size_t i = 0; i < 8; ++i) {
    const float m = again.uniform() < 0.5 ? 0.0f : 2.0f;
    EXPECT_EQ(x->grad[i], m);
  }
}

TEST(GradCheck, ProbesItsOwnSequenceAndRestoresOnFailure) {
  RandomState draw = RandomState::seeded(7);
  const int64_t first[5] = {76, 10, 33, 6, 90};
  for (int64_t want : first) EXPECT_EQ(draw.intUpTo(99), want);

  RandomState rng = RandomState::seeded(3);
  TensorRef x = randn({100}, rng, 1.0, true);
  int calls = 0;
  // With 0 probes f still runs once, the gradient stays in x, and the reported error is 0.
  EXPECT_EQ(gradCheck(
                [&] {
                  ++calls;
                  return sum(x * x);
                },
                x, 0, 1e-3),
            0.0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(x->grad.size(), 100u);

  const Floats saved = x->data;
  int n = 0;
  EXPECT_THROW(gradCheck(
                   [&]() -> TensorRef {
                     // The first call succeeds and the second throws, when a probed value may
                     // already be shifted. The data must come back exactly and gradients must be
                     // on again.
                     if (++n > 1) throw RuntimeFault(FaultKind::range, "échec voulu");
                     return sum(x * x);
                   },
                   x, 3, 1e-3),
               RuntimeFault);
  EXPECT_EQ(x->data, saved);
  EXPECT_TRUE(gradEnabled);
  EXPECT_THROW(gradCheck([&] { return sum(newTensor({0}, true)); }, newTensor({0}, true), 1, 1e-3), RuntimeFault);
}

TEST(GradCheck, EveryOperationBelowOnePercent) {
  RandomState rng = RandomState::seeded(21);
  TensorRef x = randn({6, 8}, rng, 1.0, true), w = randn({5, 8}, rng, 0.5, true), b = randn({5}, rng, 0.5, true);
  // The fixed factor c gives each output its own weight. Without it the softmax case would check
  // nothing, since each row sums to 1 whatever x is and the gradient would be 0.
  TensorRef c = randn({6, 8}, rng, 1.0), m = randn({8, 3}, rng, 0.5, true), t = randn({6, 8}, rng, 1.0);
  TensorRef xb = randn({6, 3}, rng, 1.0, true);
  const std::vector<std::pair<const char*, std::function<TensorRef()>>> fs = {
      {"linear", [&] { return sum(linear(x, w, b) * linear(x, w, b)); }},
      {"matmul", [&] { return sum(matmul(x, m) * matmul(x, m)); }},
      {"mean", [&] { return mean(x * c); }},
      {"relu", [&] { return sum(relu(x) * c); }},
      {"silu", [&] { return sum(silu(x) * c); }},
      {"sigmoid", [&] { return sum(sigmoid(x) * c); }},
      {"tanh", [&] { return sum(tanhT(x) * c); }},
      {"gelu", [&] { return sum(gelu(x) * c); }},
      {"softmax", [&] { return sum(softmax(x) * c); }},
      {"mse", [&] { return mseLoss(x, t); }},
      {"crossEntropy",
       [&] {
         // The targets mix an ignored row, the first and last class and a repeated one.
         return crossEntropy(x, {1, -1, 7, 0, 3, 3});
       }},
      {"concatCols", [&] { return sum(concatCols(xb, x) * concatCols(xb, x)); }},
  };
  for (const auto& [name, f] : fs) {
    // The cases share these tensors and gradients add up over backward calls, so leftovers of one
    // case would spoil the next.
    for (const TensorRef& p : {x, w, b, m, xb}) p->grad.clear();
    EXPECT_LT(gradCheck(f, x, 20, 1e-2), 1e-2) << name;
  }
}

}  // namespace
}  // namespace varno::train
