// Gradients of the element-wise operations against torch's autograd, read
// from the fixtures tests/train/ref/torch_fixtures.py wrote (torch itself
// is too heavy to start in a test). The inputs come from the fixture; the
// loss and every gradient must equal torch's element for element, except
// sums over broadcast rows, which torch adds in an order of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/train/torch_tables.h"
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
  std::vector<testing::TorchGradCase> cases;
  testing::TorchValues values;

  Fixture() {
    const std::string base = KBVARNO_TEST_TRAIN_REF "/../fixtures/torch_autograd";
    cases = testing::readTorchGradCases(base);
    values = testing::readTorchValues(base);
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
  const auto& cases = fx.cases;
  ASSERT_EQ(cases.size(), torchCases().size());
  for (const auto& c : cases) {
    const std::string name = c.name;
    SCOPED_TRACE(name);
    const auto& arrays = c.arrays;
    Vars v;
    for (const auto& [key, a] : arrays) {
      if (key.rfind("in_", 0) != 0) continue;
      const std::string input = key.substr(3);
      const bool wantsGrad = arrays.contains("grad_" + input);
      const std::vector<float> values = fx.values.of(a);
      v[input] = fromSeq(values, a.shape, wantsGrad, input);
    }
    TensorRef loss = torchCases().at(name)(v);
    backward(loss);
    expectSame(loss->data, fx.values.of(arrays.at("out")), "out");
    const auto& summed = c.summed;
    for (const auto& [input, t] : v) {
      if (!arrays.contains("grad_" + input)) {
        EXPECT_TRUE(t->grad.empty()) << input;  // nothing reaches a constant
        continue;
      }
      const std::vector<float> theirs = fx.values.of(arrays.at("grad_" + input));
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
