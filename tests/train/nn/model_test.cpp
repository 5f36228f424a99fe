// The trainable transformer: its configuration, the exact loss and gradient
// norm of a fixed small model and batch, training that learns, LoRA
// adapters, and generation.
#include <gtest/gtest.h>

#include <cmath>

#include "train/nn/generate.h"
#include "train/nn/model.h"
#include "train/optim.h"
#include "train/reduce.h"
#include "nn_fixtures.h"

namespace varno::train {
namespace {

using testing::AnchorBatch;
using testing::anchorConfig;
using testing::byteTokenizer;

TEST(ModelAnchor, LossAndGradientNorm) {
  TransformerRef m = newTransformer(anchorConfig(), byteTokenizer(), 42);
  AnchorBatch d;
  TensorRef l = loss(*m, d.ids, d.targets, 2, 8);
  EXPECT_NEAR(item(l), 5.4729810, 5e-7);
  backward(l);
  EXPECT_NEAR(gradNorm(parameters(*m)), 3.6626998, 5e-7);
  for (int64_t i : {3, 12}) d.targets[size_t(i)] = -1;
  EXPECT_NEAR(item(loss(*m, d.ids, d.targets, 2, 8)), 5.4805613, 5e-7);
}

}  // namespace
}  // namespace varno::train
