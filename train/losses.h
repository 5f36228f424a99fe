// The two losses: mean square error and cross-entropy over rows of logits.
#pragma once

#include <cstdint>
#include <vector>

#include "train/autograd.h"

namespace varno::train {

// mean((pred - target)^2); target is as long as pred or one row of it.
TensorRef mseLoss(const TensorRef& pred, const TensorRef& target);
// [1]: the mean over the rows whose target is not negative of
// -log softmax(row)[target] (0 when there is none). Every target must be
// below the column count: an index fault naming the first row that is
// not, before any work. The forward rows run on the worker pool; each
// row's log-sum-exp is a double, the mean too.
TensorRef crossEntropy(const TensorRef& logits, const std::vector<int64_t>& targets);

}  // namespace varno::train
