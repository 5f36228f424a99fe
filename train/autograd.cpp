// Tensors, linking and the reverse pass; see autograd.h for the contract.
#include "train/autograd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "train/tensor_text.h"

namespace varno::train {

thread_local bool gradEnabled = true;

namespace {

// Tensors whose last reference went while a release was already running on
// this thread: the outermost ~Tensor drains them one by one, so a chain of
// any length is released in a loop instead of one nested destructor per
// link.
thread_local std::vector<TensorRef> releaseQueue;
thread_local bool releasing = false;

void releaseParents(std::vector<TensorRef>& parents) {
  for (TensorRef& p : parents) {
    if (!p) continue;
    try {
      releaseQueue.push_back(std::move(p));
    } catch (...) {
      p.reset();  // no room for the work list: release in place instead
    }
  }
  parents.clear();
  if (releasing) return;
  releasing = true;
  while (!releaseQueue.empty()) {
    TensorRef t = std::move(releaseQueue.back());
    releaseQueue.pop_back();
    t.reset();  // may run ~Tensor, which queues that tensor's parents
  }
  releasing = false;
}

// Identity set of tensors for the depth-first search: open addressing on
// the pointer, linear probing, doubling at half full. Starts with room for
// 64 entries.
class VisitedSet {
 public:
  VisitedSet() : slots_(128, nullptr) {}

  // Inserts t; false when it was already there.
  bool insert(const Tensor* t) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    return place(slots_, t);
  }
  bool contains(const Tensor* t) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash(t) & mask;; i = (i + 1) & mask) {
      if (slots_[i] == t) return true;
      if (!slots_[i]) return false;
    }
  }

 private:
  static size_t hash(const Tensor* t) {
    uint64_t x = reinterpret_cast<uintptr_t>(t);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    return size_t(x);
  }
  bool place(std::vector<const Tensor*>& slots, const Tensor* t) {
    const size_t mask = slots.size() - 1;
    for (size_t i = hash(t) & mask;; i = (i + 1) & mask) {
      if (slots[i] == t) return false;
      if (!slots[i]) {
        slots[i] = t;
        ++count_;
        return true;
      }
    }
  }
  void grow() {
    std::vector<const Tensor*> bigger(slots_.size() * 2, nullptr);
    count_ = 0;
    for (const Tensor* t : slots_)
      if (t) place(bigger, t);
    slots_.swap(bigger);
  }

  std::vector<const Tensor*> slots_;
  size_t count_ = 0;
};

[[noreturn]] void indexFault(const char* what) {
  throw RuntimeFault(FaultKind::index, std::string(what) + " : le tenseur n'a aucune dimension");
}

}  // namespace

Tensor::~Tensor() {
  // The step first (it may hold inputs, which are parents as well), then
  // the parents through the work list; the rest goes with the members.
  backwardFn = nullptr;
  if (!parents.empty()) releaseParents(parents);
}

int64_t numel(const Shape& shape) {
  int64_t n = 1;
  for (int64_t d : shape) {
    if (d < 0) throw RuntimeFault(FaultKind::range, "dimension négative dans la forme " + formatShape(shape));
    if (__builtin_mul_overflow(n, d, &n))
      throw RuntimeFault(FaultKind::overflow, "nombre d'éléments trop grand pour la forme " + formatShape(shape));
  }
  return n;
}

int64_t numel(const Tensor& t) { return int64_t(t.data.size()); }

int64_t cols(const Tensor& t) {
  if (t.shape.empty()) indexFault("cols");
  return t.shape.back();
}

int64_t rows(const Tensor& t) {
  if (t.shape.empty()) indexFault("rows");
  return int64_t(t.data.size()) / std::max<int64_t>(t.shape.back(), 1);
}

bool needGrad(std::span<const TensorRef> inputs) {
  if (!gradEnabled) return false;
  for (const TensorRef& t : inputs)
    if (t && t->requiresGrad) return true;
  return false;
}

bool needGrad(std::initializer_list<TensorRef> inputs) {
  return needGrad(std::span<const TensorRef>(inputs.begin(), inputs.size()));
}

void node(Tensor& out, std::vector<TensorRef> parents, BackwardFn fn) {
  out.requiresGrad = true;
  out.parents = std::move(parents);
  out.backwardFn = std::move(fn);
}

void ensureGrad(Tensor& t) {
  if (t.grad.size() != t.data.size()) Floats(t.data.size(), 0.0f).swap(t.grad);
}

void emptiedInputFault() {
  throw RuntimeFault(FaultKind::index,
                     "rétropropagation impossible : une entrée de l'opération a été vidée par une "
                     "rétropropagation précédente");
}

void requireTensor(const TensorRef& t, const char* operation) {
  if (!t) throw RuntimeFault(FaultKind::range, std::string(operation) + " : tenseur absent");
}

void zeroGrad(Tensor& t) { std::fill(t.grad.begin(), t.grad.end(), 0.0f); }

void backward(const TensorRef& loss) {
  requireTensor(loss, "backward");
  // 1. Topological order by an iterative depth-first search. The work
  // stack points at the references held by the parents lists (no step runs
  // during the search, so nothing moves them); the order list holds
  // references of its own, so a backward step that unlinks part of the
  // graph (a script's own step may) cannot free a tensor still to come.
  std::vector<TensorRef> order;
  {
    // A reference and the expanded flag, in the pointer's lowest bit.
    std::vector<uintptr_t> stack;
    VisitedSet visited;
    auto entry = [](const TensorRef* r, bool expanded) { return reinterpret_cast<uintptr_t>(r) | uintptr_t(expanded); };
    stack.push_back(entry(&loss, false));
    while (!stack.empty()) {
      const uintptr_t e = stack.back();
      stack.pop_back();
      const TensorRef& ref = *reinterpret_cast<const TensorRef*>(e & ~uintptr_t(1));
      if (e & 1) {
        order.push_back(ref);
        continue;
      }
      if (!visited.insert(ref.get())) continue;
      stack.push_back(e | 1);
      for (const TensorRef& p : ref->parents)
        if (p && p->requiresGrad && !visited.contains(p.get())) stack.push_back(entry(&p, false));
    }
  }

  // 2. Seed: ones in every element of the loss gradient.
  Tensor& root = *loss;
  if (root.grad.size() != root.data.size())
    Floats(root.data.size(), 1.0f).swap(root.grad);
  else
    std::fill(root.grad.begin(), root.grad.end(), 1.0f);

  // 3. Reverse sweep. The step is moved out while it runs, so that nothing
  // it does to its own tensor can destroy it mid-call; it goes back in
  // place afterwards, also on failure, which leaves the graph linked.
  for (size_t i = order.size(); i-- > 0;) {
    Tensor& t = *order[i];
    if (!t.backwardFn) continue;
    if (!t.grad.empty()) {
      struct PutBack {
        Tensor& t;
        BackwardFn fn;
        ~PutBack() {
          if (!t.backwardFn) t.backwardFn = std::move(fn);
        }
      } running{t, std::move(t.backwardFn)};
      running.fn(t);
    }
    if (&t != &root) {
      Floats().swap(t.grad);
      Floats().swap(t.data);
    }
  }

  // 4. Unlink. The order list still holds every tensor, so cutting the
  // links releases nothing yet; the list goes last, one tensor at a time.
  for (const TensorRef& t : order) {
    if (!t->backwardFn) continue;
    t->backwardFn = nullptr;
    std::vector<TensorRef>().swap(t->parents);
  }
}

TensorRef newTensor(const Shape& shape, bool requiresGrad, std::string_view name) {
  const int64_t n = numel(shape);
  auto t = std::make_shared<Tensor>();
  t->data.assign(size_t(n), 0.0f);
  t->shape = shape;
  t->requiresGrad = requiresGrad;
  t->name = name;
  return t;
}

TensorRef full(const Shape& shape, float value, bool requiresGrad, std::string_view name) {
  const int64_t n = numel(shape);
  auto t = std::make_shared<Tensor>();
  t->data.assign(size_t(n), value);
  t->shape = shape;
  t->requiresGrad = requiresGrad;
  t->name = name;
  return t;
}

TensorRef fromSeq(std::span<const float> values, const Shape& shape, bool requiresGrad, std::string_view name) {
  if (int64_t(values.size()) != numel(shape))
    throw RuntimeFault(FaultKind::assertion,
                       "autograd(58, 3) `data.len == numel(shape)` taille incompatible avec la forme");
  auto t = std::make_shared<Tensor>();
  t->data.assign(values.begin(), values.end());
  t->shape = shape;
  t->requiresGrad = requiresGrad;
  t->name = name;
  return t;
}

double gauss(RandomState& rng) {
  for (;;) {
    const double a = rng.uniform();
    const double b = (2.0 * rng.uniform() - 1.0) * 0.8577638849607068;  // sqrt(2/e)
    // a = 0 makes the right side NaN (0 times -inf), which never passes.
    if (b * b <= -4.0 * a * a * std::log(a)) return b / a;
  }
}

TensorRef randn(const Shape& shape, RandomState& rng, double std, bool requiresGrad, std::string_view name) {
  TensorRef t = newTensor(shape, requiresGrad, name);
  for (float& x : t->data) x = float(gauss(rng) * std);
  return t;
}

TensorRef param(const Shape& shape, RandomState& rng, double std, std::string_view name) {
  return randn(shape, rng, std, true, name);
}

TensorRef detach(const Tensor& t) {
  auto d = std::make_shared<Tensor>();
  d->data = t.data;
  d->shape = t.shape;
  return d;
}

TensorRef reshape(const TensorRef& t, const Shape& shape) {
  requireTensor(t, "reshape");
  if (numel(shape) != int64_t(t->data.size()))
    throw RuntimeFault(FaultKind::assertion, "autograd(91, 3) `numel(shape) == t.data.len` ");
  auto out = std::make_shared<Tensor>();
  out->data = t->data;
  out->shape = shape;
  if (gradEnabled && t->requiresGrad) {
    node(*out, {t}, [](Tensor& o) {
      TensorRef in = o.parents[0];
      const size_t m = o.grad.size();
      if (in->data.size() < m) emptiedInputFault();
      ensureGrad(*in);
      float* g = in->grad.data();
      const float* og = o.grad.data();
      for (size_t i = 0; i < m; ++i) g[i] += og[i];
    });
  }
  return out;
}

}  // namespace varno::train
