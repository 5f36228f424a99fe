// The whole model's loss and every weight's gradient against torch, from
// the table tests/train/ref/model_ref.py wrote (the model rebuilt there op
// by op): the loss within 1e-5 relative, each gradient within 1e-4 of its
// largest element.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "nn_fixtures.h"
#include "train/nn/model.h"

namespace varno::train {
namespace {

struct ModelTable {
  nlohmann::json manifest;
  std::vector<float> data;

  ModelTable() {
    const std::string base = std::string(KBVARNO_TEST_TRAIN_REF) + "/../fixtures/torch_model";
    std::ifstream j(base + ".json");
    manifest = nlohmann::json::parse(j);
    std::ifstream b(base + ".bin", std::ios::binary | std::ios::ate);
    data.resize(size_t(b.tellg()) / sizeof(float));
    b.seekg(0);
    b.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size() * sizeof(float)));
  }

  std::vector<float> array(const nlohmann::json& entry) const {
    const size_t off = entry.at("offset").get<size_t>();
    size_t n = 1;
    for (int64_t d : entry.at("shape").get<std::vector<int64_t>>()) n *= size_t(d);
    return {data.begin() + ptrdiff_t(off), data.begin() + ptrdiff_t(off + n)};
  }
};

TEST(ModelTorch, LossAndEveryGradient) {
  const ModelTable table;
  for (const auto& [name, c] : table.manifest.items()) {
    SCOPED_TRACE(name);
    ModelConfig cfg = newModelConfig(c["vocab"], c["dim"], c["layers"], c["heads"], c["kv_heads"], c["hidden"], 10000.0,
                                     64, c["tied"].get<bool>(), name);
    cfg.neox = c["neox"].get<bool>();
    TransformerRef m = newTransformer(cfg, testing::byteTokenizer(), 1);
    std::vector<TensorRef> params = parameters(*m);
    ASSERT_EQ(params.size(), c["weights"].size());
    for (const TensorRef& p : params) p->data = table.array(c["weights"].at(p->name));
    TensorRef l =
        loss(*m, c["ids"].get<std::vector<int64_t>>(), c["targets"].get<std::vector<int64_t>>(), c["B"], c["T"]);
    const double want = c["loss"];
    EXPECT_NEAR(l->data[0], want, 1e-5 * std::fabs(want));
    backward(l);
    for (const TensorRef& p : params) {
      const std::vector<float> g = table.array(c["grads"].at(p->name));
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
