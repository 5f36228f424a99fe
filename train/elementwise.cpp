// Element-wise arithmetic and scaling; see elementwise.h for the rules.
//
// The loops walk whole rows of the second operand so that they vectorise;
// the order in which each element (and each broadcast gradient sum) is
// computed is the element order, row after row.
#include "train/elementwise.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "train/tensor_text.h"

namespace varno::train {

namespace {

// Iterator over f(0), f(1), ...: what appendGenerated hands to insert.
template <class F>
struct Generated {
  using iterator_category = std::random_access_iterator_tag;
  using value_type = float;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = float;
  const F* f;
  size_t i;
  float operator*() const { return (*f)(i); }
  Generated& operator++() {
    ++i;
    return *this;
  }
  Generated operator++(int) {
    Generated t = *this;
    ++i;
    return t;
  }
  Generated& operator--() {
    --i;
    return *this;
  }
  Generated& operator+=(difference_type d) {
    i = size_t(difference_type(i) + d);
    return *this;
  }
  difference_type operator-(const Generated& o) const { return difference_type(i) - difference_type(o.i); }
  bool operator==(const Generated& o) const { return i == o.i; }
};

// Appends f(0), f(1), ... f(count - 1) to v, which has the room. The
// values are written once: an output made by zero-filling first would be
// written twice, which costs as much as the operation itself.
template <class F>
void appendGenerated(Floats& v, size_t count, const F& f) {
  v.insert(v.end(), Generated<F>{&f, 0}, Generated<F>{&f, count});
}

// The output's values: out[i] = f(b[j], a[i]) for i below na, with j = i,
// or j = i mod n when broadcasting (row after row); then zeros up to
// `total` (the element count of a's shape, more than na only when a was
// emptied by a backward pass).
template <class F>
Floats combine(const float* a, size_t na, const float* b, size_t n, bool broadcast, size_t total, F f) {
  Floats out;
  out.reserve(total);
  if (!broadcast) {
    appendGenerated(out, na, [&](size_t i) { return f(b[i], a[i]); });
  } else {
    while (out.size() < na) {
      const float* row = a + out.size();
      appendGenerated(out, std::min(n, na - out.size()), [&](size_t c) { return f(b[c], row[c]); });
    }
  }
  out.resize(total);
  return out;
}

// The backward loop of binaryOp, both gradients in one walk over g (the
// order of the additions into each element is the same as in two walks:
// a's first, then b's, row after row). NeedA/NeedB say which operand gets
// a gradient; j = i, or i mod n with broadcasting.
template <char Op, bool NeedA, bool NeedB>
void binaryGrads(const float* __restrict g, size_t m, size_t n, bool broadcast, const float* ad, const float* bd,
                 float* ga, float* gb) {
  auto step = [&](size_t i, size_t j) {
    if constexpr (NeedA) ga[i] += Op == '*' ? bd[j] * g[i] : g[i];
    if constexpr (NeedB) gb[j] += Op == '-' ? -g[i] : Op == '+' ? g[i] : g[i] * ad[i];
  };
  if (!broadcast) {
    if (ga != gb) {
      // Distinct buffers: say so, so that the loop vectorises.
      float* __restrict ra = ga;
      float* __restrict rb = gb;
      for (size_t i = 0; i < m; ++i) {
        if constexpr (NeedA) ra[i] += Op == '*' ? bd[i] * g[i] : g[i];
        if constexpr (NeedB) rb[i] += Op == '-' ? -g[i] : Op == '+' ? g[i] : g[i] * ad[i];
      }
    } else {
      for (size_t i = 0; i < m; ++i) step(i, i);  // x op x: one gradient for both
    }
    return;
  }
  size_t i = 0;
  for (; i + n <= m; i += n)
    for (size_t c = 0; c < n; ++c) step(i + c, c);
  for (size_t c = 0; i < m; ++i, ++c) step(i, c);
}

template <char Op>
void binaryGradsFor(bool needA, bool needB, const float* g, size_t m, size_t n, bool broadcast, const float* ad,
                    const float* bd, float* ga, float* gb) {
  if (needA && needB)
    binaryGrads<Op, true, true>(g, m, n, broadcast, ad, bd, ga, gb);
  else if (needA)
    binaryGrads<Op, true, false>(g, m, n, broadcast, ad, bd, ga, gb);
  else if (needB)
    binaryGrads<Op, false, true>(g, m, n, broadcast, ad, bd, ga, gb);
}

// Data longer than the shape says (written by hand): the output, made from
// the shape, could not hold the result.
[[noreturn]] void longerThanShapeFault(const Tensor& t) {
  throw RuntimeFault(FaultKind::index, "le tenseur " + formatShape(t.shape) + " contient " +
                                           std::to_string(t.data.size()) + " valeurs, plus que sa forme");
}

// The backward step of binaryOp: out.parents = [a, b]; n is b's element
// count at the call.
struct BinaryStep {
  size_t n;
  bool broadcast;
  char op;

  void operator()(Tensor& out) const {
    const TensorRef a = out.parents[0];
    const TensorRef b = out.parents[1];
    const float* g = out.grad.data();
    const size_t m = out.grad.size();
    const size_t nb = broadcast ? n : m;
    const bool readsA = a->requiresGrad || (op == '*' && b->requiresGrad);
    const bool readsB = b->requiresGrad || (op == '*' && a->requiresGrad);
    if ((readsA && a->data.size() < m) || (readsB && b->data.size() < nb) || (broadcast && n == 0 && m > 0))
      emptiedInputFault();
    const bool needA = a->requiresGrad, needB = b->requiresGrad;
    if (needA) ensureGrad(*a);
    if (needB) ensureGrad(*b);
    float* ga = needA ? a->grad.data() : nullptr;
    float* gb = needB ? b->grad.data() : nullptr;
    const float* ad = a->data.data();
    const float* bd = b->data.data();
    switch (op) {
      case '-': binaryGradsFor<'-'>(needA, needB, g, m, n, broadcast, ad, bd, ga, gb); break;
      case '+': binaryGradsFor<'+'>(needA, needB, g, m, n, broadcast, ad, bd, ga, gb); break;
      default: binaryGradsFor<'*'>(needA, needB, g, m, n, broadcast, ad, bd, ga, gb); break;
    }
  }
};

}  // namespace

TensorRef binaryOp(const TensorRef& a, const TensorRef& b, char op) {
  requireTensor(a, "binaryOp");
  requireTensor(b, "binaryOp");
  if (op != '+' && op != '-' && op != '*')
    throw RuntimeFault(FaultKind::range, std::string("opérateur inconnu « ") + op + " » (+, - ou * attendu)");
  const size_t na = a->data.size();
  const size_t n = b->data.size();
  const bool broadcast = n != na;
  if (broadcast && int64_t(n) != cols(*a))
    throw RuntimeFault(FaultKind::assertion, "autograd(286, 17) `b.data.len == a.cols` diffusion impossible " +
                                                 formatShape(a->shape) + " / " + formatShape(b->shape));
  // A first operand longer than its shape says, with no columns, cannot be
  // walked row by row.
  if (broadcast && n == 0 && na > 0)
    throw RuntimeFault(FaultKind::division, "diffusion impossible sur des lignes vides " + formatShape(a->shape));

  const size_t total = size_t(numel(a->shape));
  if (total < na) longerThanShapeFault(*a);
  auto out = std::make_shared<Tensor>();
  out->shape = a->shape;
  const float* ad = a->data.data();
  const float* bd = b->data.data();
  switch (op) {
    case '-': out->data = combine(ad, na, bd, n, broadcast, total, [](float x, float y) { return y - x; }); break;
    case '+': out->data = combine(ad, na, bd, n, broadcast, total, [](float x, float y) { return x + y; }); break;
    default: out->data = combine(ad, na, bd, n, broadcast, total, [](float x, float y) { return x * y; }); break;
  }
  if (gradEnabled && (a->requiresGrad || b->requiresGrad)) node(*out, {a, b}, BinaryStep{n, broadcast, op});
  return out;
}

TensorRef operator+(const TensorRef& a, const TensorRef& b) { return binaryOp(a, b, '+'); }
TensorRef operator-(const TensorRef& a, const TensorRef& b) { return binaryOp(a, b, '-'); }
TensorRef operator*(const TensorRef& a, const TensorRef& b) { return binaryOp(a, b, '*'); }

TensorRef scale(const TensorRef& t, float s) {
  requireTensor(t, "scale");
  const size_t n = t->data.size();
  const size_t total = size_t(numel(t->shape));
  if (total < n) longerThanShapeFault(*t);
  auto out = std::make_shared<Tensor>();
  out->shape = t->shape;
  out->data.reserve(total);
  const float* td = t->data.data();
  appendGenerated(out->data, n, [td, s](size_t i) { return td[i] * s; });
  out->data.resize(total);
  if (gradEnabled && t->requiresGrad) {
    node(*out, {t}, [s](Tensor& o) {
      const TensorRef in = o.parents[0];
      const size_t m = o.grad.size();
      if (in->data.size() < m) emptiedInputFault();
      ensureGrad(*in);
      float* g = in->grad.data();
      const float* og = o.grad.data();
      for (size_t i = 0; i < m; ++i) g[i] += og[i] * s;
    });
  }
  return out;
}

}  // namespace varno::train
