// Optimisers against float64 transcriptions of torch's AdamW and SGD
// (tests/train/ref/optim_ref.py), the exact edge cases of the update,
// clipping and the schedule, XOR learnt by a small network, and the state
// file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/errors.h"
#include "base/random.h"
#include "llm/gguf/reader.h"
#include "ref_runner.h"
#include "train/activations.h"
#include "train/dense.h"
#include "train/elementwise.h"
#include "train/losses.h"
#include "train/optim.h"
#include "train/reduce.h"

namespace varno::train {
namespace {

using testing::runReference;
using testing::ScratchDir;
using testing::writeFloats;

// Steps the optimisers on small tensors and compares weights, moments and step count with a
// script's output or with float expressions. For the script, inputs go out as raw floats or
// arguments and come back as text, which this function reads up to the first thing that isn't a
// number. Most tests set gradients by hand; only the XOR network gets them from backward. Where a
// call must refuse, the tests also require the optimiser's state to be unchanged. The last tests
// take that state through a GGUF file and back.
std::vector<double> numbers(const std::string& text) {
  std::vector<double> v;
  std::istringstream in(text);
  double d;
  while (in >> d) v.push_back(d);
  return v;
}

// Ten steps with fresh gradients each step; the final values within 1e-6
// relative of the reference.
void replayAgainstReference(bool adam) {
  // Ranks are mixed because AdamW's decay spares vectors and reaches tensors of higher rank.
  // Together the four shapes hold 12 + 3 + 8 + 5 = 28 values.
  const std::vector<Shape> shapes = {{4, 3}, {3}, {2, 2, 2}, {5}};
  RandomState rng = RandomState::seeded(31);
  std::vector<TensorRef> params;
  // The layout the script reads: the 28 starting weights, then 28 gradients for each step in the
  // same tensor order, 28 + 10 * 28 = 308 floats.
  std::vector<float> raw;
  for (const Shape& s : shapes) {
    params.push_back(randn(s, rng, 1.0, true));
    raw.insert(raw.end(), params.back()->data.begin(), params.back()->data.end());
  }
  OptimizerRef o = adam ? newAdamW(params, 0.01, 0.9, 0.95, 1e-8, 0.1) : newSGD(params, 0.05, 0.9, 0.1);
  const int steps = 10;
  for (int s = 0; s < steps; ++s) {
    for (const TensorRef& p : params) {
      // Drawn from the same generator as the weights and recorded before the update uses them.
      p->grad = randn(p->shape, rng, 1.0)->data;
      raw.insert(raw.end(), p->grad.begin(), p->grad.end());
    }
    update(*o);
  }
  EXPECT_EQ(o->step, steps);
  ScratchDir dir;
  writeFloats(dir.file("data.f32"), raw);
  {
    // The inner block closes the stream, so the description is fully on disk before the script
    // starts.
    std::ofstream f(dir.file("m.json"));
    f << "{\"data\": \"" << dir.file("data.f32")
      << "\", \"shapes\": [[4, 3], [3], [2, 2, 2], [5]], \"steps\": " << steps << ", \"lr\": " << (adam ? 0.01 : 0.05)
      << ", \"wd\": 0.1, \"beta1\": 0.9, \"beta2\": 0.95, \"eps\": 1e-8, \"momentum\": 0.9}";
  }
  int status = 0;
  const std::string out = runReference("optim_ref.py", {adam ? "adamw" : "sgd", dir.file("m.json")}, status);
  ASSERT_EQ(status, 0) << out;
  const std::vector<double> want = numbers(out);
  size_t k = 0;
  for (const TensorRef& p : params)
    for (float w : p->data) {
      // Stops before reading past the end if the script printed too few numbers; the count after
      // the loops catches too many.
      ASSERT_LT(k, want.size());
      // The bound is absolute below 1 and relative above it, so a weight close to 0 doesn't ask
      // for an impossible precision.
      EXPECT_NEAR(w, want[k], 1e-6 * std::max(1.0, std::fabs(want[k]))) << "élément " << k;
      ++k;
    }
  EXPECT_EQ(k, want.size());
}

TEST(Optimizers, AdamWAgreesWithTheReferenceOverTenSteps) { replayAgainstReference(true); }
TEST(Optimizers, SgdAgreesWithTheReferenceOverTenSteps) { replayAgainstReference(false); }

TEST(Optimizers, EdgeCasesOfTheUpdate) {
  // First AdamW step: m = (1 - b1) g, v = (1 - b2) g^2, the weight moves by
  // about lr; a vector takes no decay, a matrix with zero gradient only
  // the decay; an empty gradient leaves everything as it was.
  TensorRef vec = fromSeq(std::vector<float>{1.0f, -2.0f}, {2}, true);
  TensorRef mat = full({2, 3}, 2.0f, true);
  TensorRef idle = full({3}, 5.0f, true);
  OptimizerRef o = newAdamW({vec, mat, idle}, 0.1, 0.9, 0.95, 1e-8, 0.5);
  vec->grad = {0.5f, -0.25f};
  mat->grad.assign(6, 0.0f);
  update(*o);
  EXPECT_EQ(o->m[0][0], (1.0f - 0.9f) * 0.5f);
  // Float products depend on their order, and equality is exact: (1 - b2) times g comes first,
  // then g again.
  EXPECT_EQ(o->v[0][1], ((1.0f - 0.95f) * -0.25f) * -0.25f);
  // After one step the bias correction gives back g and g^2, so the move is lr * g / |g|: 1 - 0.1
  // = 0.9 and -2 + 0.1 = -1.9.
  EXPECT_NEAR(vec->data[0], 0.9f, 1e-6);
  EXPECT_NEAR(vec->data[1], -1.9f, 1e-6);
  // Decay alone: 2 * 0.5 = 1, times lr 0.1, takes 2 to 1.9. The 0.0f is the moment term for a zero
  // gradient.
  EXPECT_EQ(mat->data[0], 2.0f - (2.0f * 0.5f + 0.0f) * 0.1f);
  EXPECT_EQ(idle->data, Floats(3, 5.0f));
  EXPECT_EQ(o->m[2], Floats(3, 0.0f));

  // SGD without momentum or decay subtracts lr * grad exactly.
  TensorRef p = fromSeq(std::vector<float>{1.0f, 2.0f}, {2}, true);
  OptimizerRef s = newSGD({p}, 0.1, 0.0, 0.0);
  p->grad = {0.3f, -0.7f};
  update(*s);
  EXPECT_EQ(p->data, (Floats{1.0f - 0.3f * 0.1f, 2.0f - -0.7f * 0.1f}));
  EXPECT_EQ(optimizerKindName(OptimizerKind::okAdamW), "adamw");
  EXPECT_EQ(optimizerKindName(OptimizerKind::okSgd), "sgd");
  // A value outside the enum gives an empty name.
  EXPECT_EQ(optimizerKindName(OptimizerKind(7)), "");
  zeroGrad(*s);
  // Clearing keeps the length: the gradient is filled with zeros, not emptied.
  EXPECT_EQ(p->grad, (Floats{0, 0}));
}

TEST(Optimizers, AShortListFailsBeforeAnythingIsWrittenOrCounted) {
  TensorRef a = full({3}, 1.0f, true), b = full({2, 2}, 1.0f, true);
  OptimizerRef o = newAdamW({a, b}, 0.1, 0.9, 0.95, 1e-8, 0.0);
  a->grad = {1, 1, 1};
  b->grad = {1, 1, 1, 1};
  // Only the second parameter is damaged. If lengths were tested one parameter at a time during
  // the update, a would already have moved when the fault came.
  o->v[1].resize(3);
  EXPECT_THROW(update(*o), RuntimeFault);
  EXPECT_EQ(o->step, 0);
  EXPECT_EQ(a->data, Floats(3, 1.0f));
  EXPECT_EQ(o->m[0], Floats(3, 0.0f));
  o->v[1].resize(4);
  // v is whole again and the gradient is now the short one. Two values for four elements is a
  // fault, unlike an empty gradient, which just skips the parameter.
  b->grad = {1, 1};
  EXPECT_THROW(update(*o), RuntimeFault);
  EXPECT_EQ(o->step, 0);
}

// The foresight of the update on a tensor of several slices, the bad value
// far from the start: it answers what `update` then does, and changes
// nothing itself.
TEST(Optimizers, UpdateStaysFiniteForeseesTheUpdate) {
  // One row is an optimiser setting, the values planted in the last element, and whether the step
  // should stay finite.
  struct Case {
    const char* what;
    bool adam;
    double lr, decay;
    float grad, last;    // every gradient, and the one of the last element
    float secondMoment;  // AdamW's v of the last element
    bool finite;
  };
  // SGD at lr 1e38 moves by 1e38 for a gradient of 1, below the float limit of about 3.4e38, but
  // by 1e39 for 10. For AdamW, 1e30 squared is beyond float, and a v of -1 becomes 0.95 * -1 +
  // 0.05 * 0.25 = -0.9375, whose root is NaN.
  const Case cases[] = {
      {"sgd au bord du plus grand float", false, 1e38, 0.0, 1.0f, 1.0f, 0.0f, true},
      {"sgd qui déborde au dernier élément", false, 1e38, 0.0, 1.0f, 10.0f, 0.0f, false},
      {"adamw ordinaire", true, 0.01, 0.1, 0.5f, -0.5f, 0.0f, true},
      {"adamw décroissance NaN", true, 0.01, std::nan(""), 0.5f, 0.5f, 0.0f, false},
      {"adamw gradient au carré infini", true, 0.01, 0.0, 0.5f, 1e30f, 0.0f, false},
      {"adamw v négatif", true, 0.01, 0.0, 0.5f, 0.5f, -1.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Two dimensions on purpose: a vector takes no decay, so the NaN decay would not reach it.
    TensorRef w = full({5000, 1}, 1.0f, true);
    OptimizerRef o = c.adam ? newAdamW({w}, c.lr, 0.9, 0.95, 1e-8, c.decay) : newSGD({w}, c.lr, 0.0, c.decay);
    w->grad.assign(5000, c.grad);
    w->grad.back() = c.last;
    if (c.adam) o->v[0].back() = c.secondMoment;
    // v is read only for AdamW, here and in the checks below.
    const Floats m0 = o->m[0], v0 = c.adam ? o->v[0] : Floats{};
    EXPECT_EQ(updateStaysFinite(*o), c.finite);
    EXPECT_EQ(w->data, Floats(5000, 1.0f));
    EXPECT_EQ(o->m[0], m0);
    if (c.adam) {
      EXPECT_EQ(o->v[0], v0);
    }
    EXPECT_EQ(o->step, 0);
    update(*o);
    // The answer is worked out again from what the real update left, so the forecast is held to
    // the update and not just to the table.
    bool finite = true;
    for (size_t j = 0; j < 5000; ++j)
      finite &= std::isfinite(w->data[j]) && std::isfinite(o->m[0][j]) && (!c.adam || std::isfinite(o->v[0][j]));
    EXPECT_EQ(finite, c.finite);
  }
}

TEST(Optimizers, GradientNormAndClipping) {
  TensorRef a = fromSeq(std::vector<float>{3.0f}, {1}, true), b = fromSeq(std::vector<float>{4.0f, 0.0f}, {2}, true);
  a->grad = {3.0f};
  b->grad = {4.0f, 0.0f};
  EXPECT_EQ(gradNorm({a, b}), 5.0);
  EXPECT_EQ(gradNorm({}), 0.0);
  // A limit of 0 turns clipping off: the norm is still returned, and the gradients stay.
  EXPECT_EQ(clipGradNorm({a, b}, 0.0), 5.0);
  EXPECT_EQ(a->grad[0], 3.0f);
  EXPECT_EQ(clipGradNorm({a, b}, 1.0), 5.0);
  // The factor is limit / (norm + 1e-6), about 0.2, so 3 becomes about 0.6. It is cast to float
  // first because the checks are exact. The value returned is the norm before clipping, 5.
  const float s = float(1.0 / 5.000001);
  EXPECT_EQ(a->grad[0], 3.0f * s);
  EXPECT_EQ(b->grad[0], 4.0f * s);
}

TEST(Optimizers, CosineScheduleEqualsItsTranscription) {
  // A usual warm-up, none at all, and two with no room for the cosine, where W equals or exceeds
  // T. The 230 steps also run past each T.
  const struct { int64_t W, T; } cases[] = {{20, 200}, {0, 200}, {20, 20}, {20, 10}};
  for (const auto& c : cases) {
    int status = 0;
    const std::string out = runReference(
        "optim_ref.py", {"cosine", std::to_string(c.W), std::to_string(c.T), "0.001", "0.0001", "230"}, status);
    ASSERT_EQ(status, 0) << out;
    const std::vector<double> want = numbers(out);
    ASSERT_EQ(want.size(), 230u);
    // Compared as doubles without tolerance, so the script's text has to carry its numbers
    // exactly.
    for (int64_t s = 0; s < 230; ++s) ASSERT_EQ(cosineLr(s, c.W, c.T, 0.001, 0.0001), want[size_t(s)]) << s;
  }
  // Warm-up counts from s + 1: step 0 gets 1/20 of the rate, 0.00005, and step 19 the whole. Step
  // 20 opens the cosine at its top, so the rate stays the same for two steps.
  EXPECT_EQ(cosineLr(0, 20, 200, 0.001, 0.0001), 0.001 * 1 / 20);
  EXPECT_EQ(cosineLr(19, 20, 200, 0.001, 0.0001), 0.001);
  EXPECT_EQ(cosineLr(20, 20, 200, 0.001, 0.0001), 0.001);
  EXPECT_EQ(cosineLr(200, 20, 200, 0.001, 0.0001), 0.0001);
  // Both s - W and T - W lie outside int64 here, which must end in a fault.
  EXPECT_THROW(cosineLr(INT64_MAX, INT64_MIN + 1, INT64_MAX, 1, 0), RuntimeFault);
}

TEST(Optimizers, SmallNetworkLearnsXor) {
  RandomState rng = RandomState::seeded(5);
  // Two inputs, eight tanh units, one sigmoid output. The weights are random and the biases start
  // at 0.
  TensorRef w1 = param({8, 2}, rng, 1.0), b1 = full({8}, 0.0f, true);
  TensorRef w2 = param({1, 8}, rng, 1.0), b2 = full({1}, 0.0f, true);
  TensorRef x = fromSeq(std::vector<float>{0, 0, 0, 1, 1, 0, 1, 1}, {4, 2});
  TensorRef y = fromSeq(std::vector<float>{0, 1, 1, 0}, {4, 1});
  OptimizerRef o = newAdamW({w1, b1, w2, b2}, 0.01, 0.9, 0.95, 1e-8, 0.0);
  float loss = 1.0f;
  for (int step = 0; step < 2000; ++step) {
    zeroGrad(*o);
    TensorRef out = sigmoid(linear(tanhT(linear(x, w1, b1)), w2, b2));
    TensorRef l = mseLoss(out, y);
    loss = item(l);
    backward(l);
    update(*o);
  }
  // Answering 0.5 for each of the four rows would give 0.25, so staying below 0.05 means the rows
  // are really told apart.
  EXPECT_LT(loss, 0.05f);
}

TEST(OptimizerState, RoundTripOrderAndRefusals) {
  ScratchDir dir;
  RandomState rng = RandomState::seeded(41);
  TensorRef a = randn({3, 2}, rng, 1.0, true), b = randn({4}, rng, 1.0, true);
  OptimizerRef o = newAdamW({a, b}, 0.01, 0.9, 0.95, 1e-8, 0.1);
  // Three steps make the step count and both moments differ from a fresh optimiser's, so a load
  // that did nothing would be noticed.
  for (int s = 0; s < 3; ++s) {
    a->grad = randn({3, 2}, rng, 1.0)->data;
    b->grad = randn({4}, rng, 1.0)->data;
    update(*o);
  }
  const std::string path = dir.file("etat.optim.gguf");
  saveState(*o, path);
  {
    llm::GgufFileRef g = llm::openGguf(path);
    std::vector<std::string> keys, names;
    for (const auto& kv : g->metadata) keys.push_back(kv.first);
    for (const auto& t : g->tensors) names.push_back(t.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"optimizer.kind", "optimizer.step"}));
    // The lists are interleaved by parameter, m then v.
    EXPECT_EQ(names, (std::vector<std::string>{"m.0", "v.0", "m.1", "v.1"}));
    EXPECT_EQ(llm::getStr(*g, "optimizer.kind", ""), "adamw");
    // The default of -1 keeps a missing key from passing as a step count.
    EXPECT_EQ(llm::getInt(*g, "optimizer.step", -1), 3);
    llm::close(*g);
  }
  // Another GGUF reader finds the same keys and tensors.
  if (std::filesystem::exists(std::string(KBVARNO_TEST_PEERS) + "/node_modules/@huggingface/gguf") &&
      std::system("node --version >/dev/null 2>&1") == 0) {
    std::string js;
    if (FILE* p =
            ::popen(("node '" KBVARNO_TEST_JS_READERS "' '" KBVARNO_TEST_PEERS "' '" + path + "'").c_str(), "r")) {
      char buf[4096];
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) js.append(buf, n);
      ::pclose(p);
    }
    // Keeps the first reader's section. The search starts at 1 and runs to the next heading; the
    // newline cut off there is put back so that the last line can still match.
    const std::string hf = js.substr(0, js.find("\n== ", 1)) + "\n";
    EXPECT_EQ(hf.rfind("== @huggingface/gguf\nheader 3 4\n", 0), 0u) << js;
    EXPECT_NE(hf.find("kv optimizer.kind 8 s:6164616d77\nkv optimizer.step 10 3\n"), std::string::npos) << js;
    size_t at = 0;
    // Each list starts at a multiple of 32 bytes. m.0 holds 6 floats, 24 bytes, so v.0 begins at
    // 32; the 16 bytes of m.1 at 64 put v.1 at 96.
    for (const char* name :
         {"tensor m.0 6 0 0\n", "tensor v.0 6 0 32\n", "tensor m.1 4 0 64\n", "tensor v.1 4 0 96\n"}) {
      // Each search begins at the previous hit, which checks the order as well as the presence.
      at = hf.find(name, at);
      EXPECT_NE(at, std::string::npos) << name << "\n" << js;
    }
  }
  OptimizerRef fresh = newAdamW({a, b}, 0.01, 0.9, 0.95, 1e-8, 0.1);
  loadState(*fresh, path);
  EXPECT_EQ(fresh->step, 3);
  EXPECT_EQ(fresh->m, o->m);
  EXPECT_EQ(fresh->v, o->v);

  // The state of another model (a list of the wrong length) changes nothing.
  TensorRef c = randn({3, 2}, rng, 1.0, true), d = randn({5}, rng, 1.0, true);
  // The first parameter has the saved size and only the second differs, 5 against 4. Zeros left in
  // m[0] show that the lists are compared before one is copied.
  OptimizerRef other = newAdamW({c, d}, 0.01, 0.9, 0.95, 1e-8, 0.1);
  EXPECT_THROW(loadState(*other, path), RuntimeFault);
  EXPECT_EQ(other->step, 0);
  EXPECT_EQ(other->m[0], Floats(6, 0.0f));

  // An SGD state into AdamW replaces m and the step, leaves v.
  OptimizerRef sgd = newSGD({a, b}, 0.1, 0.9, 0.0);
  // Values and step that fresh doesn't hold yet, so the replacement can be seen.
  sgd->m[0].assign(6, 2.0f);
  sgd->step = 9;
  const std::string spath = dir.file("sgd.optim.gguf");
  saveState(*sgd, spath);
  loadState(*fresh, spath);
  EXPECT_EQ(fresh->step, 9);
  EXPECT_EQ(fresh->m[0], Floats(6, 2.0f));
  EXPECT_EQ(fresh->v, o->v);
}

// A state that would make the next update divide by zero or take the root
// of a negative number is refused whole, and the optimiser keeps its own.
TEST(OptimizerState, PoisonedStatesAreRefusedAndChangeNothing) {
  ScratchDir dir;
  RandomState rng = RandomState::seeded(7);
  TensorRef a = randn({2, 2}, rng, 1.0, true), b = randn({3}, rng, 1.0, true);
  const float nan = std::nanf(""), inf = INFINITY;
  // second picks v over m, list picks the parameter, and value is planted at index 2, which exists
  // in both since the lists have 4 and 3 elements.
  struct Case {
    const char* name;
    int64_t step;
    size_t list;
    bool second;
    float value;
    const char* detail;
  };
  // Each row spoils one thing. The first plants a harmless 0.5 so that only the step is wrong, and
  // -1e-30 shows that a negative second moment is refused however small it is.
  const Case cases[] = {
      {"pas négatif", -1, 0, false, 0.5f, "optimizer.step vaut -1 (au moins 0 attendu)"},
      {"m NaN", 3, 1, false, nan, "« m.1 » contient une valeur non finie (indice 2)"},
      {"m infini", 3, 0, false, -inf, "« m.0 » contient une valeur non finie (indice 2)"},
      {"v infini", 3, 1, true, inf, "« v.1 » contient une valeur non finie (indice 2)"},
      {"v négatif", 3, 0, true, -1e-30f, "« v.0 » contient une valeur négative (indice 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OptimizerRef bad = newAdamW({a, b}, 0.01, 0.9, 0.95, 1e-8, 0.1);
    bad->step = c.step;
    (c.second ? bad->v : bad->m)[c.list][2] = c.value;
    const std::string path = dir.file(std::string(c.name) + ".optim.gguf");
    // Saving writes the spoiled values as they are; the refusal belongs to loading.
    saveState(*bad, path);

    OptimizerRef target = newAdamW({a, b}, 0.01, 0.9, 0.95, 1e-8, 0.1);
    // A target that isn't fresh: a load that reset it before refusing would be caught too.
    target->step = 5;
    target->m[0].assign(4, 0.25f);
    target->v[1].assign(3, 0.5f);
    const Optimizer kept = *target;
    // The type matters: bad contents raise ValueError, whereas a list of the wrong length raises
    // RuntimeFault.
    try {
      loadState(*target, path);
      ADD_FAILURE() << "état accepté";
    } catch (const ValueError& e) {
      EXPECT_EQ(std::string(e.what()), "état d'optimiseur refusé : « " + path + " » : " + c.detail);
    }
    EXPECT_EQ(target->step, kept.step);
    EXPECT_EQ(target->m, kept.m);
    EXPECT_EQ(target->v, kept.v);
  }
  // An SGD velocity may be negative; zero second moments are the fresh state.
  OptimizerRef sgd = newSGD({a, b}, 0.1, 0.9, 0.0);
  // The test for negative values concerns v only, so this m must come back unchanged.
  sgd->m[0].assign(4, -3.0f);
  saveState(*sgd, dir.file("sgd.optim.gguf"));
  OptimizerRef fresh = newSGD({a, b}, 0.1, 0.9, 0.0);
  loadState(*fresh, dir.file("sgd.optim.gguf"));
  EXPECT_EQ(fresh->m[0], Floats(4, -3.0f));
}

}  // namespace
}  // namespace varno::train
