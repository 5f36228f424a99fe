// Text form of tensors; see tensor_text.h for the layout.
#include "train/tensor_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace varno::train {

std::string formatFloat(float x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  // Negative zero equals zero, so the x < 0 test further down would lose its sign.
  if (x == 0.0f) return std::signbit(x) ? "-0.0" : "0.0";

  // The shortest round-trip digits, as d.ddde±X.
  char buf[64];
  // Without a precision argument, to_chars picks the shortest digits that read back as the same
  // float; the sign is added later from x.
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
  const std::string sci(buf, res.ptr);
  const size_t e = sci.find('e');
  std::string digits;
  for (size_t i = 0; i < e; ++i)
    if (sci[i] != '.') digits += sci[i];
  // The added 1 moves the point before the first digit: 1.5e-07 gives digits 15 and p = -6.
  const int p = std::atoi(sci.c_str() + e + 1) + 1;  // value = 0.d1..dk x 10^p
  const int k = int(digits.size());

  std::string out = x < 0 ? "-" : "";
  if (p >= -4 && p <= 9) {
    if (p <= 0) {
      out += "0.";
      // 1e-05 has p = -4, so four zeros precede its digit: 0.00001.
      out.append(size_t(-p), '0');
      out += digits;
    } else if (p < k) {
      out += digits.substr(0, size_t(p));
      out += '.';
      out += digits.substr(size_t(p));
    } else {
      out += digits;
      // 100 has digits 1 and p = 3, so two zeros restore its magnitude.
      out.append(size_t(p - k), '0');
      out += ".0";
    }
    return out;
  }
  out += digits[0];
  if (k > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += 'e';
  // The printed exponent is p - 1, negative exactly when p <= 0.
  out += p <= 0 ? '-' : '+';
  out += std::to_string(std::abs(p - 1));
  return out;
}

std::string formatShape(const Shape& shape) {
  std::string s = "@[";
  for (size_t i = 0; i < shape.size(); ++i) {
    if (i) s += ", ";
    s += std::to_string(shape[i]);
  }
  s += ']';
  return s;
}

std::string toText(const Tensor& t) {
  std::string s = "Tensor" + formatShape(t.shape);
  if (!t.name.empty()) s += "(" + t.name + ")";
  const size_t n = t.data.size();
  // An empty tensor ends here as @[], so the other branch can index data[0], data[1] and data[n -
  // 1].
  if (n <= 8) {
    s += " @[";
    for (size_t i = 0; i < n; ++i) {
      if (i) s += ", ";
      s += formatFloat(t.data[i]);
    }
    s += ']';
  } else {
    s += " [" + formatFloat(t.data[0]) + ", " + formatFloat(t.data[1]) + ", ... " + formatFloat(t.data[n - 1]) + "]";
  }
  return s;
}

}  // namespace varno::train
