// The whole model's loss and every weight's gradient against torch, from
// the table tests/train/ref/model_ref.py wrote (the model rebuilt there op
// by op): the loss within 1e-5 relative, each gradient within 1e-4 of its
// largest element.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "nn_fixtures.h"
#include "tests/train/torch_tables.h"
#include "train/nn/model.h"

namespace varno::train {
namespace {

struct ModelTable {
  std::vector<testing::TorchModelCase> models;
  testing::TorchValues values;

  ModelTable() {
    const std::string base = KBVARNO_TEST_TRAIN_REF "/../fixtures/torch_model";
    models = testing::readTorchModelCases(base);
    values = testing::readTorchValues(base);
  }
};

TEST(ModelTorch, LossAndEveryGradient) {
  const ModelTable table;
  for (const testing::TorchModelCase& c : table.models) {
    const std::string& name = c.name;
    SCOPED_TRACE(name);
    ModelConfig cfg = newModelConfig(c.vocab, c.dim, c.layers, c.heads, c.kvHeads, c.hidden, 10000.0, 64, c.tied, name);
    cfg.neox = c.neox;
    TransformerRef m = newTransformer(cfg, testing::byteTokenizer(), 1);
    std::vector<TensorRef> params = parameters(*m);
    ASSERT_EQ(params.size(), c.weights.size());
    for (const TensorRef& p : params) p->data = table.values.of(c.weights.at(p->name));
    TensorRef l = loss(*m, c.ids, c.targets, c.B, c.T);
    const double want = c.loss;
    EXPECT_NEAR(l->data[0], want, 1e-5 * std::fabs(want));
    backward(l);
    for (const TensorRef& p : params) {
      const std::vector<float> g = table.values.of(c.grads.at(p->name));
      ASSERT_EQ(p->grad.size(), g.size()) << p->name;
      float largest = 0.0f;
      for (float v : g) largest = std::max(largest, std::fabs(v));
      for (size_t i = 0; i < g.size(); ++i)
        ASSERT_NEAR(p->grad[i], g[i], 1e-4 * largest) << p->name << " [" << i << "]";
    }
  }
}

}  // namespace
}  // namespace varno::train
