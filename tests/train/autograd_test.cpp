// Tensors and the reverse pass: seeding, order, accumulation, emptying,
// failures, sizes and releasing graphs that never go backward.
#include "train/autograd.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "train/elementwise.h"
#include "train/tensor_text.h"

namespace varno::train {
namespace {

using F = std::vector<float>;

F vals(const TensorRef& t) { return F(t->data.begin(), t->data.end()); }
F grads(const TensorRef& t) { return F(t->grad.begin(), t->grad.end()); }

// Runs f and returns the fault it raised, failing the test when none or
// another kind comes.
RuntimeFault faultOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const RuntimeFault& e) {
    return e;
  }
  ADD_FAILURE() << "aucune erreur";
  return RuntimeFault(FaultKind::assertion, "");
}

// Runs f on a thread of its own with a stack of `bytes`.
void onSmallStack(size_t bytes, std::function<void()> f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t th;
  auto run = [](void* p) -> void* {
    (*static_cast<std::function<void()>*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&th, &attr, run, &f), 0);
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(Backward, ReversePassTable) {
  // A loss of several elements is seeded with ones.
  {
    TensorRef x = fromSeq(F{1, 2, 3}, {3}, true);
    TensorRef y = scale(x, 2.0f);
    backward(y);
    EXPECT_EQ(grads(y), (F{1, 1, 1}));
    EXPECT_EQ(grads(x), (F{2, 2, 2}));
    EXPECT_EQ(vals(y), (F{2, 4, 6}));  // the loss keeps its data
    EXPECT_TRUE(y->parents.empty());
    EXPECT_FALSE(y->backwardFn);

    // A second backward finds no links: it only refills the ones.
    y->grad = {5, 5, 5};
    backward(y);
    EXPECT_EQ(grads(y), (F{1, 1, 1}));
    EXPECT_EQ(grads(x), (F{2, 2, 2}));
  }
  // Interior tensors are emptied, the loss and the leaves keep their data.
  {
    TensorRef x = fromSeq(F{1, 2}, {1, 2}, true, "x");
    TensorRef z = x * x;
    TensorRef w = scale(z, 3.0f);
    backward(w);
    EXPECT_EQ(numel(*z), 0);
    EXPECT_EQ(rows(*z), 0);
    EXPECT_TRUE(z->grad.empty());
    EXPECT_TRUE(z->parents.empty());
    EXPECT_EQ(toText(*z), "Tensor@[1, 2] @[]");
    EXPECT_EQ(vals(w), (F{3, 12}));
    EXPECT_EQ(vals(x), (F{1, 2}));
    EXPECT_EQ(grads(x), (F{6, 12}));  // 2 * x * 3
  }
  // Leaves accumulate over passes until zeroGrad, which keeps the length.
  {
    TensorRef x = fromSeq(F{1, 2}, {2}, true);
    backward(scale(x, 2.0f));
    backward(scale(x, 3.0f));
    EXPECT_EQ(grads(x), (F{5, 5}));
    zeroGrad(*x);
    EXPECT_EQ(grads(x), (F{0, 0}));
    TensorRef never = full({3}, 1.0f, true);
    zeroGrad(*never);
    EXPECT_TRUE(never->grad.empty());
  }
  // Made with gradients off, or from leaves that need none: a leaf that
  // gets ones and nothing else.
  for (bool switchOff : {true, false}) {
    TensorRef x = fromSeq(F{1, 2}, {2}, switchOff);
    gradEnabled = !switchOff;
    TensorRef y = x * x;
    gradEnabled = true;
    EXPECT_FALSE(y->requiresGrad);
    EXPECT_TRUE(y->parents.empty());
    backward(y);
    EXPECT_EQ(grads(y), (F{1, 1}));
    EXPECT_EQ(vals(y), (F{1, 4}));
    EXPECT_TRUE(x->grad.empty());
  }
  // A tensor used by two operations sums both contributions; x * x gives 2x.
  {
    TensorRef x = fromSeq(F{3}, {1}, true);
    TensorRef loss = scale(x, 2.0f) + x * x;
    backward(loss);
    EXPECT_EQ(grads(x), (F{8}));  // 2 + 2 * 3
  }
}

TEST(Backward, StepsRunAfterAllTheirConsumersLastParentFirst) {
  std::string trace;
  auto step = [&trace](char c) {
    return [&trace, c](Tensor& out) {
      trace += c;
      for (const TensorRef& p : out.parents)
        if (p && p->requiresGrad) ensureGrad(*p);
    };
  };
  TensorRef p = full({1}, 1.0f, true);
  TensorRef a = full({1}, 0.0f), b = full({1}, 0.0f), loss = full({1}, 0.0f);
  node(*a, {p}, step('a'));
  node(*b, {p}, step('b'));
  node(*loss, {a, b, nullptr}, step('L'));
  backward(loss);
  // The search explores b (the last parent) first, so a comes after it in
  // the order and before it in the reverse sweep.
  EXPECT_EQ(trace, "Lab");
  // A step whose tensor received no gradient does not run.
  trace.clear();
  TensorRef c = full({1}, 0.0f), top = full({1}, 0.0f);
  node(*c, {p}, step('c'));
  node(*top, {c}, [](Tensor&) {});
  backward(top);
  EXPECT_EQ(trace, "");
}

TEST(Backward, FailingStepStopsThePassAndKeepsTheLinks) {
  TensorRef x = fromSeq(F{1, 2}, {2}, true);
  TensorRef y = scale(x, 2.0f);
  TensorRef bad = full({2}, 0.0f);
  node(*bad, {y}, [](Tensor&) { throw std::runtime_error("échec voulu"); });
  TensorRef loss = scale(bad, 1.0f);
  EXPECT_THROW(backward(loss), std::runtime_error);
  EXPECT_TRUE(x->grad.empty());  // the steps after the failing one did not run
  EXPECT_TRUE(bad->backwardFn);  // still linked
  EXPECT_EQ(loss->parents.size(), 1u);
  EXPECT_EQ(numel(*bad), 2);  // emptied only after its own step
  EXPECT_EQ(numel(*y), 2);
}

TEST(Backward, StepOfAnInputEmptiedByAnotherGraphFails) {
  TensorRef x = fromSeq(F{1, 2}, {2}, true);
  TensorRef shared = scale(x, 2.0f);
  TensorRef first = shared * shared;
  TensorRef second = scale(shared, 5.0f);
  backward(first);  // empties `shared`, which `second` still needs
  EXPECT_EQ(faultOf([&] { backward(second); }).kind(), FaultKind::index);
}

TEST(Tensors, ConstructorsAndAccessors) {
  TensorRef one = full({}, 7.0f);
  EXPECT_EQ(numel(*one), 1);
  EXPECT_EQ(numel(Shape{}), 1);
  EXPECT_EQ(numel(Shape{2, 0, 3}), 0);

  TensorRef t = newTensor({2, 3}, true, "poids");
  EXPECT_EQ(vals(t), F(6, 0.0f));
  EXPECT_EQ(cols(*t), 3);
  EXPECT_EQ(rows(*t), 2);
  TensorRef noCols = newTensor({4, 0});
  EXPECT_EQ(rows(*noCols), 0);  // data length over max(0, 1)

  t->data[4] = 9.0f;
  t->grad = F(6, 1.0f);
  TensorRef d = detach(*t);
  EXPECT_EQ(vals(d), vals(t));
  EXPECT_EQ(d->shape, t->shape);
  EXPECT_TRUE(d->name.empty());
  EXPECT_TRUE(d->grad.empty());
  EXPECT_FALSE(d->requiresGrad);

  // reshape keeps the order and links only when both the switch and the
  // input's flag hold; its gradient passes through unchanged.
  TensorRef x = fromSeq(F{1, 2, 3, 4, 5, 6}, {2, 3}, true);
  TensorRef r = reshape(x, {3, 2});
  EXPECT_EQ(vals(r), vals(x));
  EXPECT_EQ(r->shape, (Shape{3, 2}));
  EXPECT_TRUE(r->requiresGrad);
  backward(scale(r, 4.0f));
  EXPECT_EQ(grads(x), F(6, 4.0f));
  EXPECT_FALSE(reshape(detach(*x), {6})->requiresGrad);
  gradEnabled = false;
  EXPECT_FALSE(reshape(x, {6})->requiresGrad);
  gradEnabled = true;

  // The generator's stream for seed 2024 (the tensor package's default).
  RandomState rng = RandomState::seeded(2024);
  EXPECT_EQ(toText(*randn({4}, rng, 1.0)), "Tensor@[4] @[1.1163898, 0.2724209, 0.32468426, 0.2738514]");
  RandomState again = RandomState::seeded(2024);
  TensorRef p = param({4}, again, 2.0, "p");
  EXPECT_TRUE(p->requiresGrad);
  RandomState third = RandomState::seeded(2024);
  EXPECT_EQ(p->data[0], float(gauss(third) * 2.0));  // std applies before the narrowing
}

TEST(Tensors, FaultsTable) {
  const int64_t big = std::numeric_limits<int64_t>::max();
  struct Case {
    const char* what;
    std::function<void()> f;
    FaultKind kind;
    const char* message;  // nullptr: any text
  } cases[] = {
      {"reshape",
       [] {
         reshape(full({2, 3}, 1.0f), {4});
       },
       FaultKind::assertion, "autograd(91, 3) `numel(shape) == t.data.len` "},
      {"fromSeq",
       [] {
         fromSeq(F{1, 2, 3}, {2, 2});
       },
       FaultKind::assertion, "autograd(58, 3) `data.len == numel(shape)` taille incompatible avec la forme"},
      {"diffusion",
       [] {
         full({2, 3}, 1.0f) + full({4}, 1.0f);
       },
       FaultKind::assertion, "autograd(286, 17) `b.data.len == a.cols` diffusion impossible @[2, 3] / @[4]"},
      {"pas de scalaire",
       [] {
         full({2, 3}, 1.0f) * full({1}, 2.0f);
       },
       FaultKind::assertion, "autograd(286, 17) `b.data.len == a.cols` diffusion impossible @[2, 3] / @[1]"},
      {"a jamais diffusé",
       [] {
         full({1, 3}, 1.0f) - full({4, 3}, 2.0f);
       },
       FaultKind::assertion, "autograd(286, 17) `b.data.len == a.cols` diffusion impossible @[1, 3] / @[4, 3]"},
      {"a sans dimension", [] { full({}, 1.0f) + full({2}, 1.0f); }, FaultKind::index, nullptr},
      {"cols", [] { cols(*full({}, 1.0f)); }, FaultKind::index, nullptr},
      {"rows", [] { rows(*full({}, 1.0f)); }, FaultKind::index, nullptr},
      {"dépassement",
       [big] {
         numel(Shape{big, 2});
       },
       FaultKind::overflow, nullptr},
      {"dépassement newTensor",
       [big] {
         newTensor({big / 2, big / 2});
       },
       FaultKind::overflow, nullptr},
      {"dimension négative",
       [] {
         newTensor({-2, -3});
       },
       FaultKind::range, nullptr},
      {"dimension négative full",
       [] {
         full({3, -1}, 1.0f);
       },
       FaultKind::range, nullptr},
      {"dimension négative randn",
       [] {
         RandomState r = RandomState::seeded(1);
         randn({-1}, r, 1.0);
       },
       FaultKind::range, nullptr},
      {"dimension négative fromSeq",
       [] {
         fromSeq(F{}, {-1, 0});
       },
       FaultKind::range, nullptr},
      {"opérateur", [] { binaryOp(full({1}, 1.0f), full({1}, 1.0f), '/'); }, FaultKind::range, nullptr},
      {"sans tenseur", [] { full({1}, 1.0f) + nullptr; }, FaultKind::range, nullptr},
      {"backward sans tenseur", [] { backward(nullptr); }, FaultKind::range, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RuntimeFault f = faultOf(c.f);
    EXPECT_EQ(f.kind(), c.kind);
    if (c.message) {
      EXPECT_STREQ(f.what(), c.message);
    }
  }
  // Nothing is half-linked: the inputs of a refused operation are unchanged.
  TensorRef a = full({2, 3}, 1.0f, true), b = full({4}, 1.0f, true);
  EXPECT_THROW(a + b, RuntimeFault);
  EXPECT_THROW(reshape(a, {5}), RuntimeFault);
  EXPECT_EQ(a.use_count(), 1);
  EXPECT_EQ(b.use_count(), 1);
  EXPECT_TRUE(a->grad.empty());
}

TEST(Tensors, ElementWiseValuesAndLinks) {
  TensorRef a = fromSeq(F{1, 2, 3, 4, 5, 6}, {2, 3});
  TensorRef row = fromSeq(F{10, 20, 30}, {3});
  EXPECT_EQ(vals(a + row), (F{11, 22, 33, 14, 25, 36}));
  EXPECT_EQ(vals(a - row), (F{-9, -18, -27, -6, -15, -24}));
  EXPECT_EQ(vals(a * row), (F{10, 40, 90, 40, 100, 180}));
  TensorRef other = fromSeq(F{1, 1, 2, 2, 3, 3}, {3, 2});
  TensorRef p = a * other;
  EXPECT_EQ(p->shape, (Shape{2, 3}));
  EXPECT_EQ(vals(p), (F{1, 2, 6, 8, 15, 18}));
  EXPECT_FALSE(p->requiresGrad);
  EXPECT_TRUE(p->parents.empty());
  // Linked with both operands as parents, in order, whatever their flags.
  TensorRef w = full({3}, 2.0f, true);
  TensorRef q = a - w;
  ASSERT_EQ(q->parents.size(), 2u);
  EXPECT_EQ(q->parents[0], a);
  EXPECT_EQ(q->parents[1], w);
  backward(q);
  EXPECT_EQ(grads(w), (F{-2, -2, -2}));
  EXPECT_TRUE(a->grad.empty());
  // An emptied first operand: the output still has its shape's count, in
  // zeros past the (no) values computed.
  TensorRef h = scale(full({2, 3}, 1.0f, true), 2.0f);
  backward(scale(h, 1.0f));
  ASSERT_EQ(numel(*h), 0);
  EXPECT_EQ(vals(h + row), F(6, 0.0f));
  EXPECT_EQ(vals(scale(h, 3.0f)), F(6, 0.0f));
  // A one-element operand broadcasts against a one-column tensor.
  TensorRef col = fromSeq(F{1, 2, 3}, {3, 1});
  EXPECT_EQ(vals(col * full({1}, 4.0f)), (F{4, 8, 12}));
}

// Graphs that never reach backward are released with their last outside
// reference: after an error mid-forward, mid-backward, or when dropped.
TEST(Release, GraphsDroppedWithoutBackward) {
  std::weak_ptr<Tensor> leaf, interior, top;
  {
    TensorRef x = full({4}, 1.0f, true);
    TensorRef y = x * x;
    TensorRef z = scale(y, 2.0f) + y;
    leaf = x;
    interior = y;
    top = z;
  }
  EXPECT_TRUE(leaf.expired());
  EXPECT_TRUE(interior.expired());
  EXPECT_TRUE(top.expired());
  // An error in the middle of the forward pass.
  try {
    TensorRef x = full({2, 3}, 1.0f, true);
    TensorRef h = scale(x, 3.0f);
    interior = h;
    TensorRef bad = h + full({5}, 1.0f);
    FAIL();
  } catch (const RuntimeFault&) {
  }
  EXPECT_TRUE(interior.expired());
  // An error in the middle of the backward pass.
  {
    TensorRef x = full({2}, 1.0f, true);
    TensorRef h = scale(x, 2.0f);
    interior = h;
    TensorRef bad = full({2}, 0.0f);
    node(*bad, {h}, [](Tensor&) { throw std::runtime_error("échec voulu"); });
    EXPECT_THROW(backward(scale(bad, 1.0f)), std::runtime_error);
  }
  EXPECT_TRUE(interior.expired());
}

#ifndef KBVARNO_TRAIN_CHAIN
#define KBVARNO_TRAIN_CHAIN 1000000
#endif

TEST(Release, LongChainsOnASmallStack) {
  // Both the reverse pass and the release of a graph that never went
  // backward are loops: neither recurses once per link.
  const int n = KBVARNO_TRAIN_CHAIN;
  bool done = false;
  std::weak_ptr<Tensor> leafAfterDrop;
  onSmallStack(256 * 1024, [&] {
    TensorRef x = full({}, 1.0f, true);
    TensorRef t = x;
    for (int i = 0; i < n; ++i) t = scale(t, 1.0f);
    backward(t);
    EXPECT_EQ(grads(x), (F{1}));
    t.reset();

    TensorRef y = full({}, 1.0f, true);
    leafAfterDrop = y;
    TensorRef u = y;
    y.reset();
    for (int i = 0; i < n; ++i) u = scale(u, 1.0f);
    u.reset();
    done = true;
  });
  EXPECT_TRUE(done);
  EXPECT_TRUE(leafAfterDrop.expired());
}

// The switch is per thread: one thread clearing and restoring it in a loop
// never stops another thread's graph from recording. Run under
// ThreadSanitizer as well (train_tsan).
TEST(GradSwitch, PerThread) {
  std::atomic<bool> stop{false};
  std::thread toggler([&] {
    while (!stop.load()) {
      const bool saved = gradEnabled;
      gradEnabled = false;
      TensorRef quiet = scale(full({2}, 1.0f, true), 2.0f);
      EXPECT_FALSE(quiet->requiresGrad);
      gradEnabled = saved;
    }
  });
  TensorRef x = full({8}, 1.0f, true);
  for (int i = 0; i < 2000; ++i) {
    TensorRef y = scale(x, 2.0f) * x;
    ASSERT_TRUE(y->requiresGrad) << i;
    ASSERT_EQ(y->parents.size(), 2u);
  }
  stop = true;
  toggler.join();
  std::thread fresh([] { EXPECT_TRUE(gradEnabled); });  // initially true on every thread
  fresh.join();
}

}  // namespace
}  // namespace varno::train
