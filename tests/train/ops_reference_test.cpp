// Values and gradients of the products, reductions, activations and losses
// against float64 numpy (tests/train/ref/dense_ref.py), within 1e-5
// relative; every loss is sum(op * c) with a constant c.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "base/random.h"
#include "ref_runner.h"
#include "train/activations.h"
#include "train/dense.h"
#include "train/elementwise.h"
#include "train/losses.h"
#include "train/reduce.h"

namespace varno::train {
namespace {

using testing::Input;
using testing::RefCase;
using testing::runCasesAgainst;

// Describes each op as a named case: input shapes, which inputs take gradients, and a closure
// giving a scalar loss. The whole list then goes to runCasesAgainst with the reference script, and
// its status and printed summary decide the result. Multiplying by c gives each output element its
// own gradient, and the reshape lets an output of {2, 5, 16} meet a c of {10, 16}. Ops that
// already return one value don't pass through here.
TensorRef weighted(const TensorRef& y, const TensorRef& c) { return sum(reshape(y, c->shape) * c); }

TEST(OpsReference, ProductsActivationsAndLossesAgreeWithNumpy) {
  // One shape for the six activations. Softmax shows why c is needed: each row sums to 1, so a
  // plain sum would have zero gradient whatever the op did.
  auto act = [](const char* name, TensorRef (*op)(const TensorRef&)) {
    return RefCase{
        name, {{"x", {4, 7}, true}, {"c", {4, 7}, false}}, [op](auto& v) { return weighted(op(v["x"]), v["c"]); }};
  };
  // Weights are {outputs, inputs}: x of {6, 5} with w of {3, 5} gives {6, 3}, and the bias has one
  // value per output.
  const std::vector<RefCase> cases = {
      {"linear_biais",
       {{"x", {6, 5}, true}, {"w", {3, 5}, true}, {"b", {3}, true}, {"c", {6, 3}, false}},
       [](auto& v) { return weighted(linear(v["x"], v["w"], v["b"]), v["c"]); }},
      {"linear_sans_biais",
       {{"x", {9, 20}, true}, {"w", {17, 20}, true}, {"c", {9, 17}, false}},
       [](auto& v) { return weighted(linear(v["x"], v["w"], nullptr), v["c"]); }},
      {"linear_3d",
       {{"x", {2, 5, 8}, true}, {"w", {16, 8}, true}, {"b", {16}, true}, {"c", {10, 16}, false}},
       [](auto& v) { return weighted(linear(v["x"], v["w"], v["b"]), v["c"]); }},
      {"linear_poids_seul",
       {{"x", {7, 6}, false}, {"w", {4, 6}, true}, {"c", {7, 4}, false}},
       [](auto& v) { return weighted(linear(v["x"], v["w"], nullptr), v["c"]); }},
      {"matmul",
       {{"a", {6, 9}, true}, {"b", {9, 5}, true}, {"c", {6, 5}, false}},
       [](auto& v) { return weighted(matmul(v["a"], v["b"]), v["c"]); }},
      {"sum", {{"x", {3, 4}, true}, {"c", {1}, false}}, [](auto& v) { return sum(v["x"]) * v["c"]; }},
      {"mean", {{"x", {3, 4}, true}, {"c", {1}, false}}, [](auto& v) { return mean(v["x"]) * v["c"]; }},
      act("relu", relu),
      act("silu", silu),
      act("sigmoid", sigmoid),
      act("tanh", tanhT),
      act("gelu", gelu),
      act("softmax", softmax),
      {"mse", {{"p", {4, 3}, true}, {"t", {4, 3}, true}}, [](auto& v) { return mseLoss(v["p"], v["t"]); }},
      {"mse_ligne", {{"p", {4, 3}, true}, {"t", {3}, true}}, [](auto& v) { return mseLoss(v["p"], v["t"]); }},
      {"cross_entropy",
       {{"x", {6, 5}, true}},
       [](auto& v) {
         // Rows 1 and 4 carry -1 in place of a class. The other targets include 0 and 4, both ends
         // of the five classes.
         return crossEntropy(v["x"], {2, -1, 0, 4, -1, 1});
       }},
      {"concat",
       {{"a", {3, 4}, true}, {"b", {3, 2}, false}, {"c", {3, 6}, false}},
       [](auto& v) { return weighted(concatCols(v["a"], v["b"]), v["c"]); }},
  };

  int status = 0;
  const std::string out = runCasesAgainst("dense_ref.py", cases, 65, status);
  EXPECT_EQ(status, 0) << out;
  // The count is part of the expected text, 17 here, so a run that skipped cases and still ended
  // with status 0 would fail.
  EXPECT_NE(out.find(std::to_string(cases.size()) + " cas, 0 écart(s)"), std::string::npos) << out;
}

}  // namespace
}  // namespace varno::train
