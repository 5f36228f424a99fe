// Element-wise activations built on one operation `unary`, the row-wise
// softmax and dropout.
//
// All float arithmetic, with the float exponential and hyperbolic tangent,
// in the order the formulas are written. The derivatives of sigmoid and
// tanhT use the output; those of relu, silu and gelu use the input.
#pragma once

#include <functional>

#include "base/random.h"
#include "train/autograd.h"

namespace varno::train {

using UnaryFn = std::function<float(float)>;
// df(input element, output element): the derivative at that element.
using UnaryDf = std::function<float(float, float)>;

TensorRef unary(const TensorRef& x, UnaryFn fn, UnaryDf df);
TensorRef relu(const TensorRef& x);  // relu of NaN is 0
TensorRef silu(const TensorRef& x);
TensorRef sigmoid(const TensorRef& x);
TensorRef tanhT(const TensorRef& x);
TensorRef gelu(const TensorRef& x);  // the tanh approximation
// Over the last dimension; a row's maximum never takes a NaN.
TensorRef softmax(const TensorRef& x);
// x itself when rate <= 0 or gradEnabled is off (nothing drawn); otherwise
// x * mask, one uniform drawn per element in order: 0 when u < rate, else
// float(1 / (1 - rate)).
TensorRef dropout(const TensorRef& x, RandomState& rng, double rate);

}  // namespace varno::train
