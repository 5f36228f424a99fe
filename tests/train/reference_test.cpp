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

using testing::Input;
using testing::RefCase;
using testing::runCasesAgainst;

// The losses are tensors, not scalars, and the factor c, which gets no gradient, weights each
// element differently so that misplaced gradients show. In carre, x feeds both sides of one
// product, so its gradient must be 2 * x * c. In ajout_ligne, each element of b serves four rows
// and gathers the sum of c over them.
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
       [](auto& v) {
         // The gradient must come back through the reshape: x receives the values of c laid out as
         // {2, 3}, and w the same values negated.
         return reshape(v["x"] - v["w"], {3, 2}) * v["c"];
       }},
      {"echelle", {{"x", {7}, true}, {"c", {7}, false}}, [](auto& v) { return scale(v["x"], 2.5f) * v["c"]; }},
      {"echelle_zero", {{"x", {7}, true}, {"c", {7}, false}}, [](auto& v) { return scale(v["x"], 0.0f) * v["c"]; }},
  };

  int status = 0;
  // One generator seeded with 64 draws the inputs of the cases in turn, so inserting a case
  // changes the inputs of those after it.
  const std::string out = runCasesAgainst("autograd_ref.py", cases, 64, status);
  EXPECT_EQ(status, 0) << out;
  // The summary must count the ten cases above; change the number whenever a case is added or
  // removed.
  EXPECT_NE(out.find("10 cas, 0 écart(s)"), std::string::npos) << out;
}

}  // namespace
}  // namespace varno::train
