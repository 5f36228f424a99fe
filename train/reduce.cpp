// Sums, means and concatenation; see reduce.h.
#include "train/reduce.h"

#include <string>

#include "train/elementwise.h"

namespace varno::train {

TensorRef scalar(float v) {
  const float one[1] = {v};
  return fromSeq(one, {1});
}

float item(const TensorRef& t) {
  requireTensor(t, "item");
  if (t->data.empty()) throw RuntimeFault(FaultKind::index, "item : le tenseur est vide");
  return t->data[0];
}

// The derivative of a sum is 1 for each element, so the backward step adds the output's single
// gradient to every input gradient. {1, 2, 3} gives 6; if the output then receives gradient 2,
// each of the three inputs gains 2.
TensorRef sum(const TensorRef& x) {
  requireTensor(x, "sum");
  double total = 0.0;
  for (float v : x->data) total += double(v);
  TensorRef out = scalar(float(total));
  if (needGrad({x})) {
    node(*out, {x}, [](Tensor& o) {
      Tensor& in = *o.parents[0];
      const float g = o.grad[0];
      ensureGrad(in);
      for (float& v : in.grad) v += g;
    });
  }
  return out;
}

// No backward step of its own: the gradient goes back through scale, then sum. Four elements give
// a factor of 0.25.
TensorRef mean(const TensorRef& x) {
  requireTensor(x, "mean");
  const float n = float(x->data.size());
  return scale(sum(x), float(1.0f / n));
}

TensorRef concatCols(const TensorRef& a, const TensorRef& b) {
  requireTensor(a, "concatCols");
  requireTensor(b, "concatCols");
  const int64_t R = rows(*a), ca = cols(*a), cb = cols(*b);
  // Both the row count and the stored length are tested, because the copy below indexes b's raw
  // buffer up to R * cb. Extra rows of b are ignored.
  if (rows(*b) < R || int64_t(b->data.size()) < R * cb)
    throw RuntimeFault(FaultKind::index,
                       "concatCols : " + std::to_string(rows(*b)) + " lignes au lieu de " + std::to_string(R));
  const int64_t w = ca + cb;
  TensorRef out = newTensor({R, w});
  const float* ad = a->data.data();
  const float* bd = b->data.data();
  float* o = out->data.data();
  for (int64_t r = 0; r < R; ++r) {
    for (int64_t j = 0; j < ca; ++j) o[r * w + j] = ad[r * ca + j];
    // With ca = 2 and cb = 1, w is 3 and row 1 of b lands at o[1 * 3 + 2 + 0] = o[5].
    for (int64_t k = 0; k < cb; ++k) o[r * w + ca + k] = bd[r * cb + k];
  }
  if (needGrad({a, b})) {
    node(*out, {a, b}, [R, ca, cb](Tensor& o) {
      const int64_t w = ca + cb;
      // The loops below use unchecked indexes, so the gradient's length is tested first.
      if (int64_t(o.grad.size()) < R * w) emptiedInputFault();
      const float* g = o.grad.data();
      Tensor& ta = *o.parents[0];
      Tensor& tb = *o.parents[1];
      // Each parent is tested alone, since one may need a gradient without the other. Adding
      // rather than assigning keeps both shares when a and b are the same tensor.
      if (ta.requiresGrad) {
        ensureGrad(ta);
        if (int64_t(ta.grad.size()) < R * ca) emptiedInputFault();
        for (int64_t r = 0; r < R; ++r)
          for (int64_t j = 0; j < ca; ++j) ta.grad[size_t(r * ca + j)] += g[r * w + j];
      }
      if (tb.requiresGrad) {
        ensureGrad(tb);
        if (int64_t(tb.grad.size()) < R * cb) emptiedInputFault();
        for (int64_t r = 0; r < R; ++r)
          for (int64_t k = 0; k < cb; ++k) tb.grad[size_t(r * cb + k)] += g[r * w + ca + k];
      }
    });
  }
  return out;
}

}  // namespace varno::train
