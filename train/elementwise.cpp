// Element-wise arithmetic and scaling; see elementwise.h for the rules.
//
// The loops walk whole rows of the second operand so that they vectorise;
// the order in which each element (and each broadcast gradient sum) is
// computed is the element order, row after row.
#include "train/elementwise.h"

#include "train/tensor_text.h"

namespace varno::train {

namespace {

// out[i] = f(b[j], a[i]) with j = i, or j = i mod n when broadcasting.
template <class F>
void combine(const float* a, size_t na, const float* b, size_t n, bool broadcast, float* out, F f) {
  if (!broadcast) {
    for (size_t i = 0; i < na; ++i) out[i] = f(b[i], a[i]);
    return;
  }
  size_t i = 0;
  for (; i + n <= na; i += n)
    for (size_t c = 0; c < n; ++c) out[i + c] = f(b[c], a[i + c]);
  for (size_t c = 0; i < na; ++i, ++c) out[i] = f(b[c], a[i]);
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

  TensorRef out = newTensor(a->shape);
  if (out->data.size() < na) longerThanShapeFault(*a);
  const float* ad = a->data.data();
  const float* bd = b->data.data();
  float* od = out->data.data();
  switch (op) {
    case '-': combine(ad, na, bd, n, broadcast, od, [](float x, float y) { return y - x; }); break;
    case '+': combine(ad, na, bd, n, broadcast, od, [](float x, float y) { return x + y; }); break;
    default: combine(ad, na, bd, n, broadcast, od, [](float x, float y) { return x * y; }); break;
  }
  if (gradEnabled && (a->requiresGrad || b->requiresGrad)) node(*out, {a, b}, BinaryStep{n, broadcast, op});
  return out;
}

TensorRef operator+(const TensorRef& a, const TensorRef& b) { return binaryOp(a, b, '+'); }
TensorRef operator-(const TensorRef& a, const TensorRef& b) { return binaryOp(a, b, '-'); }
TensorRef operator*(const TensorRef& a, const TensorRef& b) { return binaryOp(a, b, '*'); }

TensorRef scale(const TensorRef& t, float s) {
  requireTensor(t, "scale");
  TensorRef out = newTensor(t->shape);
  const size_t n = t->data.size();
  if (out->data.size() < n) longerThanShapeFault(*t);
  const float* td = t->data.data();
  float* od = out->data.data();
  for (size_t i = 0; i < n; ++i) od[i] = td[i] * s;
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
