// gradCheck; see gradcheck.h.
#include "train/gradcheck.h"

#include <cmath>

#include "base/random.h"
#include "train/reduce.h"

namespace varno::train {

// One reverse pass gives the gradient to test. Each probe then moves one random element of x both
// ways and compares the slope of f with that gradient, so f must read x's current values at every
// call.
double gradCheck(const std::function<TensorRef()>& f, const TensorRef& x, int n, double eps) {
  requireTensor(x, "gradCheck");
  // Backward steps add into grad, so what an earlier pass left would be counted in.
  zeroGrad(*x);
  TensorRef y = f();
  backward(y);
  const Floats analytic = x->grad;
  RandomState rng = RandomState::seeded(7);
  double maxErr = 0.0;
  for (int p = 0; p < n; ++p) {
    const int64_t count = int64_t(x->data.size());
    if (count == 0) throw RuntimeFault(FaultKind::range, "gradCheck : le tenseur x est vide");
    const int64_t idx = rng.intUpTo(count - 1);
    if (idx >= int64_t(analytic.size()))
      throw RuntimeFault(FaultKind::index, "gradCheck : x n'a pas de gradient après la rétropropagation");
    const float orig = x->data[size_t(idx)];
    // Whatever f does, the probed element and the switch come back.
    struct Restore {
      Tensor& t;
      size_t i;
      float orig;
      bool grad;
      ~Restore() {
        // f may have shrunk x's data, hence the bound check.
        if (i < t.data.size()) t.data[i] = orig;
        gradEnabled = grad;
      }
    } restore{*x, size_t(idx), orig, gradEnabled};
    auto probe = [&](double delta) {
      // Each probe starts from orig, so the second needs no undo of the first.
      x->data[size_t(idx)] = float(double(orig) + delta);
      gradEnabled = false;
      const double v = double(item(f()));
      gradEnabled = restore.grad;
      return v;
    };
    const double lp = probe(eps);
    const double lm = probe(-eps);
    const double num = (lp - lm) / (2.0 * eps);
    const double ana = double(analytic[size_t(idx)]);
    double D = std::fabs(ana) + std::fabs(num);
    // The floor keeps tiny gradients from inflating the ratio: 0.001 against 0.002 gives 0.001 /
    // 0.01 = 0.1, not 0.33.
    if (!(D > 0.01)) D = 0.01;
    const double rel = std::fabs(num - ana) / D;
    if (rel > maxErr) maxErr = rel;
  }
  return maxErr;
}

}  // namespace varno::train
