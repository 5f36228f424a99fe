// The text form of tensors: "Tensor", the shape as @[2, 3], the name in
// parentheses when there is one, then up to 8 values as " @[...]" or, from
// 9 values on, " [first, second, ... last]".
//
// Each value is the shortest decimal that reads back as the same 32-bit
// float, laid out in fixed notation for decimal exponents P (value =
// 0.d1..dk x 10^P) from -4 to 9 and in scientific notation otherwise
// (1.0, 100.0, 0.00001, 1e+10, 1.5e-7); "nan", "inf", "-inf", "0.0" and
// "-0.0" for the special values.
#pragma once

#include <string>

#include "train/autograd.h"

namespace varno::train {

std::string formatFloat(float x);
// "@[" dimensions joined by ", " "]"; "@[]" for no dimension.
std::string formatShape(const Shape& shape);
// The tensor's `$`.
std::string toText(const Tensor& t);

}  // namespace varno::train
