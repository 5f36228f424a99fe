// Activations, softmax and dropout; see activations.h.
#include "train/activations.h"

#include <cmath>
#include <limits>

#include "train/elementwise.h"

namespace varno::train {

namespace {

float reluF(float x) { return x >= 0.0f ? x : 0.0f; }
// The derivative at exactly 0 is taken as 0, and a NaN input also gets 0 because the comparison
// fails.
float reluD(float x, float) { return x > 0.0f ? 1.0f : 0.0f; }
float sigmoidF(float x) { return 1.0f / (1.0f + std::exp(-x)); }
// This is x times sigmoid(x) in one division; at x = -100 the exponential overflows to infinity
// and the result is -0, not NaN.
float siluF(float x) { return x / (1.0f + std::exp(-x)); }
// The product rule on x * s gives s + x * s * (1 - s), factored here by s; at x = 0, s is 0.5 and
// so is the slope.
float siluD(float x, float) {
  const float s = sigmoidF(x);
  return ((1.0f - s) * x + 1.0f) * s;
}
float sigmoidD(float, float y) { return (1.0f - y) * y; }
float tanhF(float x) { return std::tanh(x); }
float tanhD(float, float y) { return 1.0f - y * y; }
// kGeluA3 is 3 * kGeluA, the factor left by differentiating the cubic term in geluT, so the two
// must change together.
constexpr float kGeluA = 0.044715f, kGeluC = 0.7978846f, kGeluA3 = 0.134145f;
float geluT(float x) { return std::tanh((kGeluA * x * x * x + x) * kGeluC); }
float geluF(float x) { return (geluT(x) + 1.0f) * (x * 0.5f); }
float geluD(float x, float) {
  const float t = geluT(x);
  return (t + 1.0f) * 0.5f + (kGeluA3 * x * x + 1.0f) * ((1.0f - t * t) * (x * 0.5f) * kGeluC);
}

// The unary operation over any callables: plain functions for the five
// activations (no std::function call per element), closures for `unary`.
template <class F, class D>
TensorRef unaryWith(const TensorRef& x, F fn, D df) {
  requireTensor(x, "unary");
  auto out = std::make_shared<Tensor>();
  out->shape = x->shape;
  out->data.resize(x->data.size());
  const float* xd = x->data.data();
  float* o = out->data.data();
  for (size_t i = 0; i < x->data.size(); ++i) o[i] = fn(xd[i]);
  if (needGrad({x})) {
    node(*out, {x}, [df = std::move(df)](Tensor& o) {
      Tensor& in = *o.parents[0];
      const size_t m = o.grad.size();
      // backward() empties the data of intermediate tensors once it has passed them, so a later
      // pass through a shared input would otherwise read past its end.
      if (in.data.size() < m || o.data.size() < m) emptiedInputFault();
      ensureGrad(in);
      // Gradients add up because the same input may feed several operations.
      for (size_t i = 0; i < m; ++i) in.grad[i] += df(in.data[i], o.data[i]) * o.grad[i];
    });
  }
  return out;
}

}  // namespace

TensorRef unary(const TensorRef& x, UnaryFn fn, UnaryDf df) { return unaryWith(x, std::move(fn), std::move(df)); }

TensorRef relu(const TensorRef& x) { return unaryWith(x, reluF, reluD); }
TensorRef silu(const TensorRef& x) { return unaryWith(x, siluF, siluD); }
TensorRef sigmoid(const TensorRef& x) { return unaryWith(x, sigmoidF, sigmoidD); }
TensorRef tanhT(const TensorRef& x) { return unaryWith(x, tanhF, tanhD); }
TensorRef gelu(const TensorRef& x) { return unaryWith(x, geluF, geluD); }

TensorRef softmax(const TensorRef& x) {
  requireTensor(x, "softmax");
  const int64_t C = cols(*x), R = rows(*x);
  auto out = std::make_shared<Tensor>();
  out->shape = x->shape;
  out->data.resize(x->data.size());
  for (int64_t r = 0; r < R; ++r) {
    const float* xr = x->data.data() + r * C;
    float* o = out->data.data() + r * C;
    float m = -std::numeric_limits<float>::infinity();
    for (int64_t j = 0; j < C; ++j)
      if (xr[j] > m) m = xr[j];
    float total = 0.0f;
    for (int64_t j = 0; j < C; ++j) {
      // Subtracting the row's maximum keeps every exponent at or below 0, so large values cannot
      // overflow: {1000, 1000} gives {1, 1}, then {0.5, 0.5}.
      o[j] = std::exp(xr[j] - m);
      total += o[j];
    }
    for (int64_t j = 0; j < C; ++j) o[j] /= total;
  }
  if (needGrad({x})) {
    node(*out, {x}, [R, C](Tensor& o) {
      Tensor& in = *o.parents[0];
      if (int64_t(o.grad.size()) < R * C || int64_t(o.data.size()) < R * C) emptiedInputFault();
      ensureGrad(in);
      // ensureGrad sizes the gradient to the input's data, so a short gradient here means that
      // data was emptied.
      if (int64_t(in.grad.size()) < R * C) emptiedInputFault();
      for (int64_t r = 0; r < R; ++r) {
        const float* g = o.grad.data() + r * C;
        const float* y = o.data.data() + r * C;
        float* ig = in.grad.data() + r * C;
        // s is the output-weighted mean of the incoming gradient, which avoids building the C by C
        // Jacobian: y = {0.5, 0.5} and g = {1, 0} give s = 0.5 and add {0.25, -0.25}.
        float s = 0.0f;
        for (int64_t j = 0; j < C; ++j) s += g[j] * y[j];
        for (int64_t j = 0; j < C; ++j) ig[j] += (g[j] - s) * y[j];
      }
    });
  }
  return out;
}

TensorRef dropout(const TensorRef& x, RandomState& rng, double rate) {
  requireTensor(x, "dropout");
  if (rate <= 0.0 || !gradEnabled) return x;
  // Survivors are scaled up to keep the expected value unchanged: a rate of 0.5 doubles them.
  const float s = float(1.0 / (1.0 - rate));
  Floats mask(x->data.size());
  for (float& m : mask) m = rng.uniform() < rate ? 0.0f : s;
  return x * fromSeq(mask, x->shape);
}

}  // namespace varno::train
