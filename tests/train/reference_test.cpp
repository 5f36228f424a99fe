// Gradients and values of the element-wise operations against numpy
// (tests/train/ref/autograd_ref.py): identical element-wise results, sums
// over broadcast rows within 1e-6, and every gradient against central
// finite differences of the loss.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "base/random.h"
#include "ref_runner.h"
#include "train/autograd.h"
#include "train/elementwise.h"

namespace varno::train {
namespace {

using testing::runReference;
using testing::ScratchDir;
using testing::writeFloats;

struct Input {
  std::string name;
  Shape shape;
  bool requiresGrad;
};

struct RefCase {
  std::string name;
  std::vector<Input> inputs;
  // Builds the loss from the inputs, by name.
  std::function<TensorRef(std::map<std::string, TensorRef>&)> loss;
};

TEST(GradientReference, ElementWiseCasesAgreeWithNumpy) {
  const std::vector<RefCase> cases = {
      {"carre", {{"x", {5}, true}, {"c", {5}, false}}, [](auto& v) { return (v["x"] * v["x"]) * v["c"]; }},
      {"deux_usages",
       {{"x", {2, 3}, true}, {"w", {2, 3}, true}},
       [](auto& v) { return v["x"] * v["w"] + (v["x"] - v["w"]); }},
      {"ajout_ligne",
       {{"a", {4, 3}, true}, {"b", {3}, true}, {"c", {4, 3}, false}},
       [](auto& v) { return (v["a"] + v["b"]) * v["c"]; }},
      {"ajout_ligne_1x3",
       {{"a", {4, 3}, true}, {"b", {1, 3}, true}, {"c", {4, 3}, false}},
       [](auto& v) { return (v["a"] + v["b"]) * v["c"]; }},
      {"soustraction_ligne",
       {{"a", {4, 3}, true}, {"b", {3}, true}, {"c", {4, 3}, false}},
       [](auto& v) { return (v["a"] - v["b"]) * v["c"]; }},
      {"produit_ligne",
       {{"a", {64, 33}, true}, {"b", {33}, true}, {"c", {64, 33}, false}},
       [](auto& v) { return (v["a"] * v["b"]) * v["c"]; }},
      {"formes_differentes",
       {{"a", {2, 3}, true}, {"b", {3, 2}, true}, {"c", {2, 3}, false}},
       [](auto& v) { return (v["a"] * v["b"]) * v["c"]; }},
      {"remise_en_forme",
       {{"x", {2, 3}, true}, {"w", {2, 3}, true}, {"c", {3, 2}, false}},
       [](auto& v) { return reshape(v["x"] - v["w"], {3, 2}) * v["c"]; }},
      {"echelle", {{"x", {7}, true}, {"c", {7}, false}}, [](auto& v) { return scale(v["x"], 2.5f) * v["c"]; }},
      {"echelle_zero", {{"x", {7}, true}, {"c", {7}, false}}, [](auto& v) { return scale(v["x"], 0.0f) * v["c"]; }},
  };

  ScratchDir dir;
  std::vector<float> raw;
  std::string manifest = "{\"data\": \"" + dir.file("data.f32") + "\", \"cases\": [";
  auto add = [&](std::string& arrays, const std::string& key, const Shape& shape, const std::vector<float>& v) {
    if (arrays.size() > 1) arrays += ", ";
    arrays += "\"" + key + "\": {\"offset\": " + std::to_string(raw.size()) + ", \"shape\": [";
    for (size_t i = 0; i < shape.size(); ++i) arrays += (i ? ", " : "") + std::to_string(shape[i]);
    arrays += "]}";
    raw.insert(raw.end(), v.begin(), v.end());
  };

  RandomState rng = RandomState::seeded(64);
  for (size_t ci = 0; ci < cases.size(); ++ci) {
    const RefCase& c = cases[ci];
    SCOPED_TRACE(c.name);
    std::map<std::string, TensorRef> v;
    std::string arrays = "{";
    for (const Input& in : c.inputs) {
      v[in.name] = randn(in.shape, rng, 1.0, in.requiresGrad, in.name);
      add(arrays, "in_" + in.name, in.shape, v[in.name]->data);
    }
    TensorRef loss = c.loss(v);
    backward(loss);
    add(arrays, "out", loss->shape, loss->data);
    for (const Input& in : c.inputs) {
      if (!in.requiresGrad) {
        EXPECT_TRUE(v[in.name]->grad.empty()) << in.name;  // nothing reaches a constant
        continue;
      }
      // A scale by 0 still links: the gradient is there, all zeros.
      ASSERT_EQ(v[in.name]->grad.size(), v[in.name]->data.size()) << in.name;
      add(arrays, "grad_" + in.name, in.shape, v[in.name]->grad);
    }
    manifest += (ci ? ", " : "") + std::string("{\"name\": \"") + c.name + "\", \"arrays\": " + arrays + "}}";
  }
  manifest += "]}";
  writeFloats(dir.file("data.f32"), raw);
  {
    std::ofstream f(dir.file("manifest.json"));
    f << manifest;
  }
  int status = 0;
  const std::string out = runReference("autograd_ref.py", {dir.file("manifest.json")}, status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("10 cas, 0 écart(s)"), std::string::npos) << out;
}

}  // namespace
}  // namespace varno::train
