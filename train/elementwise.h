// Element-wise arithmetic on tensors (+, -, *) and scaling by a number,
// with their backward steps.
//
// The only broadcasting is that of one row: the second operand is either
// as long as the first (whatever the shapes) or as long as the first's
// column count, and is then applied to every row. There is no scalar
// broadcasting (multiplying by a number is `scale`) and the first operand
// is never broadcast. Results have the first operand's shape, no name, and
// are linked under the rule of autograd.h. All arithmetic is in floats.
#pragma once

#include "train/autograd.h"

namespace varno::train {

// op is '+', '-' or '*' (the element-wise product). A second operand of
// another length than a's and than cols(a) is an assertion fault, checked
// before anything is computed.
TensorRef binaryOp(const TensorRef& a, const TensorRef& b, char op);
TensorRef operator+(const TensorRef& a, const TensorRef& b);
TensorRef operator-(const TensorRef& a, const TensorRef& b);
TensorRef operator*(const TensorRef& a, const TensorRef& b);
// Every element times s.
TensorRef scale(const TensorRef& t, float s);

}  // namespace varno::train
