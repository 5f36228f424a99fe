// Optimisers and their state file; see optim.h.
#include "train/optim.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/errors.h"
#include "base/text.h"
#include "llm/gguf/reader.h"
#include "llm/parallel/clones.h"
#include "llm/gguf/writer.h"

namespace varno::train {

namespace {

// Both constructors run this before reading any p->data; later code dereferences the parameters
// without testing them again.
void checkParams(const std::vector<TensorRef>& params) {
  for (const TensorRef& p : params) requireTensor(p, "optimiseur");
}

// i is the position in params, the same number that names the lists m.<i> and v.<i> in the state
// file.
[[noreturn]] void lengthFault(size_t i, const char* what, size_t have, size_t need) {
  throw RuntimeFault(FaultKind::index, "optimiseur : le paramètre " + std::to_string(i) + " a " + what + " de " +
                                           std::to_string(have) + " valeurs pour " + std::to_string(need));
}

// The AdamW element loop, vectorised across elements (each element's
// arithmetic is the same whatever the width).
VARNO_KERNEL_CLONES void adamwLoop(float* __restrict w, const float* __restrict g, float* __restrict m,
                                   float* __restrict v, size_t n, float b1, float b2, float c1, float c2, float k1,
                                   float k2, float lr, float eps, float decay) {
  for (size_t j = 0; j < n; ++j) {
    const float gj = g[j];
    // Running averages of the gradient and of its square. They start at zero, so early values are
    // too small; dividing by k1 and k2 below corrects that.
    const float mj = m[j] * b1 + c1 * gj;
    const float vj = v[j] * b2 + (c2 * gj) * gj;
    m[j] = mj;
    v[j] = vj;
    // On the first step the corrections cancel c1 and c2: a gradient of 0.5 gives about 0.5 /
    // sqrt(0.25) = 1, so the weight moves by about lr whatever the gradient's size.
    const float u = (mj / k1) / (std::sqrt(vj / k2) + eps);
    // Decay acts on the old weight and stays out of the moments. With w = 2, decay 0.01, u = 1 and
    // lr 0.001 the new weight is 2 - 1.02 * 0.001 = 1.99898.
    w[j] = w[j] - (w[j] * decay + u) * lr;
  }
}

VARNO_KERNEL_CLONES void sgdLoop(float* __restrict w, const float* __restrict g, float* __restrict m, size_t n,
                                 float mu, float decay, float lr) {
  for (size_t j = 0; j < n; ++j) {
    // Here decay enters the velocity, so momentum carries it into later steps, unlike in
    // adamwLoop. With m = 1, mu = 0.9, g = 0.5 and no decay, vel is 1.4.
    const float vel = m[j] * mu + (decay * w[j] + g[j]);
    m[j] = vel;
    w[j] = w[j] - vel * lr;
  }
}

// Moments that would turn the weights into NaN at the next update: a
// non-finite value anywhere, or a negative second moment (its square root).
void checkMoments(const std::string& path, const std::string& name, const Floats& values, bool second) {
  for (size_t j = 0; j < values.size(); ++j) {
    const float x = values[j];
    if (std::isfinite(x) && !(second && x < 0)) continue;
    const std::string what = std::isfinite(x) ? "une valeur négative" : "une valeur non finie";
    throw ValueError("état d'optimiseur refusé : « " + displayableText(path) + " » : « " + displayableText(name) +
                     " » contient " + what + " (indice " + std::to_string(j) + ")");
  }
}

// Every length first: a failed update writes and counts nothing.
void checkLengths(const Optimizer& o) {
  const bool adam = o.kind == OptimizerKind::okAdamW;
  for (size_t i = 0; i < o.params.size(); ++i) {
    const Tensor& p = *o.params[i];
    // Skips the same parameters as update does, so a parameter without a gradient may have moments
    // of any length.
    if (p.grad.empty()) continue;
    const size_t n = p.data.size();
    if (p.grad.size() < n) lengthFault(i, "un gradient", p.grad.size(), n);
    // Testing i first keeps the read of o.m[i] in bounds. A longer list passes, since the loops
    // touch only the first n values.
    if (i >= o.m.size() || o.m[i].size() < n) lengthFault(i, "un moment m", i < o.m.size() ? o.m[i].size() : 0, n);
    if (adam && (i >= o.v.size() || o.v[i].size() < n))
      lengthFault(i, "un moment v", i < o.v.size() ? o.v[i].size() : 0, n);
  }
}

// The constants of one AdamW step at the optimiser's step t (already
// counted).
struct AdamStep {
  // Computed once per step and rounded to float, so that the element loop mixes no doubles in. k1
  // and k2 are the bias corrections.
  float b1, b2, c1, c2, k1, k2, lr, eps;
};

// step must be at least 1: at 0 both powers are 1, and k1 and k2, which the loop divides by, would
// be 0. With beta2 = 0.999 the first step has k2 = 0.001; both tend to 1 as steps add up.
AdamStep adamStep(const Optimizer& o, int64_t step) {
  const double t = double(step);
  const double B1 = std::pow(o.beta1, t), B2 = std::pow(o.beta2, t);
  AdamStep a;
  a.k1 = float(1.0 - B1);
  a.k2 = float(1.0 - B2);
  a.eps = float(o.eps);
  a.b1 = float(o.beta1);
  a.b2 = float(o.beta2);
  a.c1 = 1.0f - a.b1;
  a.c2 = 1.0f - a.b2;
  a.lr = float(o.lr);
  return a;
}

// Combines all results instead of stopping at the first bad value, which keeps the loop free of
// branches. An empty range counts as finite.
bool allFinite(const float* x, size_t n) {
  bool ok = true;
  for (size_t j = 0; j < n; ++j) ok &= std::isfinite(x[j]);
  return ok;
}

}  // namespace

OptimizerRef newAdamW(std::vector<TensorRef> params, double lr, double beta1, double beta2, double eps,
                      double weightDecay) {
  checkParams(params);
  auto o = std::make_shared<Optimizer>();
  o->kind = OptimizerKind::okAdamW;
  o->lr = lr;
  o->beta1 = beta1;
  o->beta2 = beta2;
  o->eps = eps;
  o->weightDecay = weightDecay;
  // Moments take the length the data has now; data that grows later is caught by checkLengths. The
  // loop must run before params is moved from below.
  for (const TensorRef& p : params) {
    o->m.emplace_back(p->data.size(), 0.0f);
    o->v.emplace_back(p->data.size(), 0.0f);
  }
  o->params = std::move(params);
  return o;
}

OptimizerRef newSGD(std::vector<TensorRef> params, double lr, double momentum, double weightDecay) {
  checkParams(params);
  auto o = std::make_shared<Optimizer>();
  o->kind = OptimizerKind::okSgd;
  o->lr = lr;
  o->momentum = momentum;
  o->weightDecay = weightDecay;
  // Only velocities are made. v stays empty, so code that reads it tests the kind first.
  for (const TensorRef& p : params) o->m.emplace_back(p->data.size(), 0.0f);
  o->params = std::move(params);
  return o;
}

std::string optimizerKindName(OptimizerKind k) {
  switch (k) {
    case OptimizerKind::okAdamW: return "adamw";
    case OptimizerKind::okSgd: return "sgd";
  }
  return "";
}

void zeroGrad(Optimizer& o) {
  for (const TensorRef& p : o.params) zeroGrad(*p);
}

void update(Optimizer& o) {
  const bool adam = o.kind == OptimizerKind::okAdamW;
  int64_t next;
  if (__builtin_add_overflow(o.step, int64_t(1), &next))
    throw RuntimeFault(FaultKind::overflow, "optimiseur : nombre de pas trop grand");
  // Everything that can fail comes before the step is stored, so a throw leaves the count, weights
  // and moments as they were.
  checkLengths(o);
  o.step = next;
  const float lr = float(o.lr);
  if (!adam) {
    const float mu = float(o.momentum), decay = float(o.weightDecay);
    for (size_t i = 0; i < o.params.size(); ++i) {
      Tensor& p = *o.params[i];
      if (p.grad.empty()) continue;
      sgdLoop(p.data.data(), p.grad.data(), o.m[i].data(), p.data.size(), mu, decay, lr);
    }
    return;
  }
  // Uses the count already advanced, so the first update runs with t = 1.
  const AdamStep a = adamStep(o, o.step);
  for (size_t i = 0; i < o.params.size(); ++i) {
    Tensor& p = *o.params[i];
    if (p.grad.empty()) continue;
    // Rank-1 tensors include the RMS norm weights, which start at 1; decay would pull them towards
    // 0.
    const float decay = p.shape.size() >= 2 ? float(o.weightDecay) : 0.0f;
    adamwLoop(p.data.data(), p.grad.data(), o.m[i].data(), o.v[i].data(), p.data.size(), a.b1, a.b2, a.c1, a.c2, a.k1,
              a.k2, a.lr, a.eps, decay);
  }
}

// A dry run of update: next goes to adamStep without being stored in o.step, so the bias
// corrections match those of the coming step.
bool updateStaysFinite(const Optimizer& o) {
  const bool adam = o.kind == OptimizerKind::okAdamW;
  int64_t next;
  if (__builtin_add_overflow(o.step, int64_t(1), &next))
    throw RuntimeFault(FaultKind::overflow, "optimiseur : nombre de pas trop grand");
  checkLengths(o);
  // The same element loops as `update`, on copies of a slice at a time:
  // the arithmetic does not depend on where the values sit (no fused
  // operations, the same order at every width), so what this sees is what
  // the update would write.
  constexpr size_t kSlice = 2048;
  // The loops write in place, so they are given copies. Slices keep the extra memory fixed
  // whatever the parameter size: 5000 values are checked as 2048, 2048 and 904.
  std::vector<float> w(kSlice), m(kSlice), v(kSlice);
  const AdamStep a = adamStep(o, next);
  for (size_t i = 0; i < o.params.size(); ++i) {
    const Tensor& p = *o.params[i];
    if (p.grad.empty()) continue;
    const float decay = adam ? (p.shape.size() >= 2 ? float(o.weightDecay) : 0.0f) : float(o.weightDecay);
    for (size_t start = 0; start < p.data.size(); start += kSlice) {
      const size_t n = std::min(kSlice, p.data.size() - start);
      std::copy_n(p.data.data() + start, n, w.data());
      std::copy_n(o.m[i].data() + start, n, m.data());
      // The gradient needs no copy, because both loops only read it.
      const float* g = p.grad.data() + start;
      if (adam) {
        std::copy_n(o.v[i].data() + start, n, v.data());
        adamwLoop(w.data(), g, m.data(), v.data(), n, a.b1, a.b2, a.c1, a.c2, a.k1, a.k2, a.lr, a.eps, decay);
        // Checking the weights alone would miss this case: a gradient of 1e25 overflows its square
        // to infinity, the quotient then becomes 0 and the weight stays finite while v is ruined.
        if (!allFinite(v.data(), n)) return false;
      } else {
        sgdLoop(w.data(), g, m.data(), n, float(o.momentum), decay, float(o.lr));
      }
      if (!allFinite(w.data(), n) || !allFinite(m.data(), n)) return false;
    }
  }
  return true;
}

// Squares are summed as doubles because a float gradient of 1e20 would already overflow when
// squared as a float. Empty gradients add nothing.
double gradNorm(const std::vector<TensorRef>& params) {
  double s = 0.0;
  for (const TensorRef& p : params)
    for (float g : p->grad) s += double(g) * double(g);
  return std::sqrt(s);
}

double clipGradNorm(const std::vector<TensorRef>& params, double maxNorm) {
  const double n = gradNorm(params);
  // With a norm of 10 and maxNorm 1, every gradient is multiplied by about 0.1. A maxNorm of 0 or
  // less turns clipping off, and a NaN norm fails the comparison, so the gradients stay unchanged.
  if (maxNorm > 0 && n > maxNorm && !params.empty()) {
    const float s = float(maxNorm / (n + 1e-6));
    for (const TensorRef& p : params)
      for (float& g : p->grad) g *= s;
  }
  return n;
}

double cosineLr(int64_t step, int64_t warmup, int64_t total, double peak, double minimum) {
  // Counting from step + 1 avoids a first step with rate 0: a warmup of 10 gives peak / 10 at step
  // 0 and peak at step 9. The addition can't overflow, as step is below warmup.
  if (step < warmup) return peak * double(step + 1) / double(warmup);
  int64_t done, span;
  if (__builtin_sub_overflow(step, warmup, &done) || __builtin_sub_overflow(total, warmup, &span))
    throw RuntimeFault(FaultKind::overflow, "cosineLr : dépassement de capacité");
  if (step < total) {
    const double p = double(done) / double(std::max<int64_t>(span, 1));
    // Falls from peak to minimum along half a cosine. With warmup 10 and total 110, step 60 has p
    // = 0.5, where the cosine is 0 and the rate lies midway between the two.
    return minimum + (std::cos(p * 3.141592653589793) + 1.0) * ((peak - minimum) * 0.5);
  }
  return minimum;
}

void saveState(const Optimizer& o, const std::string& path) { llm::write(*stateWriter(o), path); }

llm::GgufWriterRef stateWriter(const Optimizer& o) {
  llm::GgufWriterRef w = llm::newGgufWriter();
  llm::setKV(*w, "optimizer.kind", llm::gStr(optimizerKindName(o.kind)));
  llm::setKV(*w, "optimizer.step", llm::gU64(o.step));
  const bool adam = o.kind == OptimizerKind::okAdamW;
  // Lists are named by position only, so a resumed run must build its parameters in the same
  // order.
  for (size_t i = 0; i < o.m.size(); ++i) {
    llm::addTensorF32(*w, "m." + std::to_string(i), {int64_t(o.m[i].size())}, o.m[i], llm::GgmlType::gtF32);
    if (adam && i < o.v.size())
      llm::addTensorF32(*w, "v." + std::to_string(i), {int64_t(o.v[i].size())}, o.v[i], llm::GgmlType::gtF32);
  }
  return w;
}

void loadState(Optimizer& o, const std::string& path) {
  llm::GgufFileRef g = llm::openGguf(path);
  struct Closer {
    llm::GgufFile& g;
    ~Closer() { llm::close(g); }
  } closer{*g};
  // Read before any moment, so that a refused step count ends the load while the optimiser is
  // still untouched.
  const int64_t step = llm::getInt(*g, "optimizer.step", 0);
  // A negative step (a u64 past 2^63 reads as one) would divide AdamW's
  // moments by 1 - beta^0 = 0 at the next update.
  if (step < 0)
    throw ValueError("état d'optimiseur refusé : « " + path + " » : optimizer.step vaut " + std::to_string(step) +
                     " (au moins 0 attendu)");
  const bool adam = o.kind == OptimizerKind::okAdamW;
  // Read and check everything before replacing anything.
  struct Loaded {
    size_t i;
    bool isV;
    Floats values;
  };
  // Holds the checked lists until the whole file has passed; a throw in the loop below discards
  // them and leaves o unchanged.
  std::vector<Loaded> loaded;
  for (size_t i = 0; i < o.params.size(); ++i) {
    const size_t n = o.params[i]->data.size();
    // Pass 0 handles m and pass 1 handles v; SGD makes only the first.
    for (int k = 0; k < (adam ? 2 : 1); ++k) {
      const std::string name = (k == 0 ? "m." : "v.") + std::to_string(i);
      // A list absent from the file is not an error: that parameter keeps the moments it has.
      if (!g->tensors.contains(name)) continue;
      // Makes sure the slot exists, because the final loop assigns by index without checking.
      if (i >= (k == 0 ? o.m.size() : o.v.size())) lengthFault(i, k == 0 ? "aucun moment m" : "aucun moment v", 0, n);
      Floats values = llm::tensorF32(*g, name);
      if (values.size() != n)
        throw RuntimeFault(FaultKind::index, "état d'optimiseur refusé : « " + displayableText(name) + " » a " +
                                                 std::to_string(values.size()) + " valeurs pour un paramètre de " +
                                                 std::to_string(n));
      checkMoments(path, name, values, k == 1);
      loaded.push_back({i, k == 1, std::move(values)});
    }
  }
  // Nothing is refused from here on, so the moments and the step count are replaced together.
  for (Loaded& l : loaded) (l.isV ? o.v : o.m)[l.i] = std::move(l.values);
  o.step = step;
}

}  // namespace varno::train
