// One-element tensors, sums and means, and the column concatenation.
// Totals are accumulated in doubles, in index order, and rounded once.
#pragma once

#include "train/autograd.h"

namespace varno::train {

// A [1] leaf holding v.
TensorRef scalar(float v);
// t's first element; an index fault for an empty tensor.
float item(const TensorRef& t);
// [1]: the sum of every element (0 for an empty tensor).
TensorRef sum(const TensorRef& x);
// sum(x) scaled by float(1 / float(element count)).
TensorRef mean(const TensorRef& x);
// [rows(a), cols(a) + cols(b)]: each row of a followed by the same row of
// b; b needs at least rows(a) rows (index fault otherwise).
TensorRef concatCols(const TensorRef& a, const TensorRef& b);

}  // namespace varno::train
