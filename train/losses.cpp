// Losses; see losses.h.
//
// The cross-entropy backward step keeps only the target ids and recomputes
// each row's maximum, exponentials and total in floats, instead of keeping
// rows x cols probabilities from the forward pass (exp_rows.h gives both
// passes' exponentials). Both passes run by rows
// on the pool: each row writes only its own loss or gradient row, so the
// results do not depend on the split.
#include "train/losses.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "llm/parallel/clones.h"
#include "llm/parallel/pool.h"
#include "train/elementwise.h"
#include "train/exp_rows.h"
#include "train/reduce.h"

namespace varno::train {

TensorRef mseLoss(const TensorRef& pred, const TensorRef& target) {
  TensorRef d = pred - target;
  return mean(d * d);
}

namespace {

struct CeCtx {
  const float* x;
  const int64_t* targets;
  int64_t cols;
  float* losses;  // forward
  float* grad;    // backward
  float G;
};

void ceTask(void* c, int64_t lo, int64_t hi, int64_t) {
  const CeCtx& ctx = *static_cast<const CeCtx*>(c);
  for (int64_t r = lo; r < hi; ++r) {
    const int64_t t = ctx.targets[r];
    if (t < 0) {
      ctx.losses[r] = 0.0f;
      continue;
    }
    const float* x = ctx.x + r * ctx.cols;
    const float m = rowMaximum(x, ctx.cols);
    const double S = sumExpRow(x, ctx.cols, m);
    ctx.losses[r] = float(std::log(S) - double(x[t] - m));
  }
}

// g[j] += (e[j] / Z - [j == t]) × G; e[j] / Z - 0 is e[j] / Z itself, so
// only the target's element subtracts.
VARNO_KERNEL_CLONES void ceGradRow(float* __restrict g, const float* __restrict e, int64_t C, int64_t t, float Z,
                                   float G) {
  for (int64_t j = 0; j < t; ++j) g[j] += (e[j] / Z) * G;
  g[t] += (e[t] / Z - 1.0f) * G;
  for (int64_t j = t + 1; j < C; ++j) g[j] += (e[j] / Z) * G;
}

void ceBackTask(void* c, int64_t lo, int64_t hi, int64_t) {
  const CeCtx& ctx = *static_cast<const CeCtx*>(c);
  const int64_t C = ctx.cols;
  // One row's exponentials, kept between the total and the gradient.
  thread_local std::vector<float> e;
  e.resize(size_t(C));
  for (int64_t r = lo; r < hi; ++r) {
    const int64_t t = ctx.targets[r];
    if (t < 0) continue;
    const float* x = ctx.x + r * C;
    float* g = ctx.grad + r * C;
    const float Z = expRowF32(x, C, rowMaximum(x, C), e.data());
    ceGradRow(g, e.data(), C, t, Z, ctx.G);
  }
}

// Rows per chunk: at least about 8k exponentials, so that a small batch
// does not pay for waking the workers (the split changes no result).
int64_t rowGrain(int64_t cols) { return std::max<int64_t>(1, 8192 / std::max<int64_t>(cols, 1)); }

}  // namespace

TensorRef crossEntropy(const TensorRef& logits, const std::vector<int64_t>& targets) {
  requireTensor(logits, "crossEntropy");
  const int64_t C = cols(*logits), R = rows(*logits);
  if (int64_t(targets.size()) != R) throw RuntimeFault(FaultKind::assertion, "autograd(601, 3) `targets.len == N` ");
  if (R == 0) throw RuntimeFault(FaultKind::index, "crossEntropy : aucune ligne de logits");
  if (int64_t(logits->data.size()) < R * C) emptiedInputFault();
  for (int64_t r = 0; r < R; ++r)
    if (targets[size_t(r)] >= C)
      throw RuntimeFault(FaultKind::index, "crossEntropy : la cible " + std::to_string(targets[size_t(r)]) +
                                               " de la ligne " + std::to_string(r) + " dépasse les " +
                                               std::to_string(C) + " colonnes");
  auto ids = std::make_shared<const std::vector<int64_t>>(targets);
  Floats losses(size_t(R), 0.0f);
  CeCtx ctx{logits->data.data(), ids->data(), C, losses.data(), nullptr, 0.0f};
  llm::parallelFor(R, ceTask, &ctx, rowGrain(C));
  int64_t count = 0;
  double total = 0.0;
  for (int64_t r = 0; r < R; ++r)
    if ((*ids)[size_t(r)] >= 0) {
      ++count;
      total += double(losses[size_t(r)]);
    }
  TensorRef out = scalar(float(total / double(std::max<int64_t>(count, 1))));
  if (needGrad({logits})) {
    node(*out, {logits}, [ids, R, C, count](Tensor& o) {
      Tensor& in = *o.parents[0];
      if (int64_t(in.data.size()) < R * C) emptiedInputFault();
      ensureGrad(in);
      const float G = count < 2 ? o.grad[0] / 1.0f : o.grad[0] / float(count);
      CeCtx back{in.data.data(), ids->data(), C, nullptr, in.grad.data(), G};
      llm::parallelFor(R, ceBackTask, &back, rowGrain(C));
    });
  }
  return out;
}

}  // namespace varno::train
