// The numerical check of a gradient: central differences at random
// elements against the gradient the reverse pass gives.
#pragma once

#include <functional>

#include "train/autograd.h"

namespace varno::train {

// f builds a one-element loss from x (the caller keeps x). Returns the
// largest relative error over n probes, drawn by a generator of its own
// seeded with 7; 0 when n <= 0. A failing f leaves x's values and
// gradEnabled as they were. An empty x with n > 0 is a range fault; an x
// without a gradient after the first pass is an index fault.
double gradCheck(const std::function<TensorRef()>& f, const TensorRef& x, int n, double eps);

}  // namespace varno::train
