// Gradients of the element-wise operations against torch's autograd, read
// from the fixtures tests/train/ref/torch_fixtures.py wrote (torch itself
// is too heavy to start in a test). The inputs come from the fixture; the
// loss and every gradient must equal torch's element for element, except
// sums over broadcast rows, which torch adds in an order of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "train/autograd.h"
#include "train/elementwise.h"

namespace varno::train {
namespace {

using Vars = std::map<std::string, TensorRef>;

// The losses of the fixture's cases, as the tensor core writes them.
const std::map<std::string, std::function<TensorRef(Vars&)>>& torchCases() {
  static const std::map<std::string, std::function<TensorRef(Vars&)>> cases = {
      {"carre", [](Vars& v) { return (v["x"] * v["x"]) * v["c"]; }},
      {"deux_usages", [](Vars& v) { return v["x"] * v["w"] + (v["x"] - v["w"]); }},
      {"ajout_ligne", [](Vars& v) { return (v["a"] + v["b"]) * v["c"]; }},
      {"ajout_ligne_1x3", [](Vars& v) { return (v["a"] + v["b"]) * v["c"]; }},
      {"soustraction_ligne", [](Vars& v) { return (v["a"] - v["b"]) * v["c"]; }},
      {"produit_ligne", [](Vars& v) { return (v["a"] * v["b"]) * v["c"]; }},
      {"formes_differentes", [](Vars& v) { return (v["a"] * v["b"]) * v["c"]; }},
      {"remise_en_forme",
       [](Vars& v) {
         return reshape(v["x"] - v["w"], {3, 2}) * v["c"];
       }},
      {"echelle", [](Vars& v) { return scale(v["x"], 2.5f) * v["c"]; }},
      {"echelle_zero", [](Vars& v) { return scale(v["x"], 0.0f) * v["c"]; }},
  };
  return cases;
}

struct Fixture {
  nlohmann::json manifest;
  std::vector<float> data;

  Fixture() {
    const std::string base = std::string(KBVARNO_TEST_TRAIN_REF) + "/../fixtures/torch_autograd";
    std::ifstream j(base + ".json");
    manifest = nlohmann::json::parse(j);
    std::ifstream b(base + ".bin", std::ios::binary | std::ios::ate);
    data.resize(size_t(b.tellg()) / sizeof(float));
    b.seekg(0);
    b.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size() * sizeof(float)));
  }

  static Shape shapeOf(const nlohmann::json& a) { return a.at("shape").get<Shape>(); }

  std::vector<float> values(const nlohmann::json& a) const {
    const size_t at = a.at("offset").get<size_t>();
    const size_t n = size_t(numel(shapeOf(a)));
    return {data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + n)};
  }
};

// Equal as numbers (a zero's sign aside: torch's 0 * -c is -0 as ours is).
void expectSame(const std::vector<float>& ours, const std::vector<float>& theirs, const std::string& what) {
  ASSERT_EQ(ours.size(), theirs.size()) << what;
  for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], theirs[i]) << what << "[" << i << "]";
}

void expectClose(const std::vector<float>& ours, const std::vector<float>& theirs, const std::string& what) {
  ASSERT_EQ(ours.size(), theirs.size()) << what;
  for (size_t i = 0; i < ours.size(); ++i) {
    EXPECT_NEAR(ours[i], theirs[i], 1e-6 * std::max(1.0f, std::fabs(theirs[i]))) << what << "[" << i << "]";
  }
}

TEST(TorchGradients, EveryCaseOfTheFixtureAgrees) {
  const Fixture fx;
  const auto& cases = fx.manifest.at("cases");
  ASSERT_EQ(cases.size(), torchCases().size());
  for (const auto& c : cases) {
    const std::string name = c.at("name");
    SCOPED_TRACE(name);
    const auto& arrays = c.at("arrays");
    Vars v;
    for (const auto& [key, a] : arrays.items()) {
      if (key.rfind("in_", 0) != 0) continue;
      const std::string input = key.substr(3);
      const bool wantsGrad = arrays.contains("grad_" + input);
      const std::vector<float> values = fx.values(a);
      v[input] = fromSeq(values, Fixture::shapeOf(a), wantsGrad, input);
    }
    TensorRef loss = torchCases().at(name)(v);
    backward(loss);
    expectSame(loss->data, fx.values(arrays.at("out")), "out");
    const auto& summed = c.at("summed");
    for (const auto& [input, t] : v) {
      if (!arrays.contains("grad_" + input)) {
        EXPECT_TRUE(t->grad.empty()) << input;  // nothing reaches a constant
        continue;
      }
      const std::vector<float> theirs = fx.values(arrays.at("grad_" + input));
      if (std::find(summed.begin(), summed.end(), input) != summed.end()) {
        expectClose(t->grad, theirs, "grad_" + input);
      } else {
        expectSame(t->grad, theirs, "grad_" + input);
      }
    }
  }
}

}  // namespace
}  // namespace varno::train
