// Optimisers (AdamW and SGD with momentum), the global gradient norm and
// clipping, the cosine learning-rate schedule, and the optimiser state
// file that lets a later run resume with the same moments and step.
//
// Invariants:
// - m[i] (and v[i] for AdamW) start as long as params[i]'s data; `update`
//   checks every length before it writes or counts anything, so a failed
//   update changes nothing.
// - `loadState` checks every list it would load against its parameter
//   before it replaces any: a state of another model changes nothing.
// - All element arithmetic is in floats, in a fixed order; the powers of
//   the bias corrections and every norm are doubles.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "llm/gguf/writer.h"
#include "train/autograd.h"

namespace varno::train {

enum class OptimizerKind : uint8_t { okAdamW = 0, okSgd = 1 };

struct Optimizer {
  OptimizerKind kind = OptimizerKind::okAdamW;
  std::vector<TensorRef> params;
  double lr = 0, beta1 = 0, beta2 = 0, eps = 0, weightDecay = 0, momentum = 0;
  int64_t step = 0;
  std::vector<Floats> m;  // AdamW first moments, SGD velocities
  std::vector<Floats> v;  // AdamW second moments; empty for SGD
};
using OptimizerRef = std::shared_ptr<Optimizer>;

OptimizerRef newAdamW(std::vector<TensorRef> params, double lr, double beta1, double beta2, double eps,
                      double weightDecay);
OptimizerRef newSGD(std::vector<TensorRef> params, double lr, double momentum, double weightDecay);
// "adamw", "sgd", or "" for any other value.
std::string optimizerKindName(OptimizerKind k);

void zeroGrad(Optimizer& o);
// One step; parameters with an empty gradient are skipped. AdamW decays
// only tensors of rank 2 or more; SGD decays every parameter.
void update(Optimizer& o);
// Whether the next `update` would leave every weight and moment finite;
// changes nothing. Its length faults are those of `update`.
bool updateStaysFinite(const Optimizer& o);
double gradNorm(const std::vector<TensorRef>& params);
// Scales every gradient by float(maxNorm / (norm + 1e-6)) when 0 < maxNorm
// < norm; returns the norm measured before.
double clipGradNorm(const std::vector<TensorRef>& params, double maxNorm);
double cosineLr(int64_t step, int64_t warmup, int64_t total, double peak, double minimum);

// A GGUF file: "optimizer.kind", "optimizer.step" (u64), then "m.<i>" (and
// "v.<i>" after each for AdamW), 1-D F32.
void saveState(const Optimizer& o, const std::string& path);
// The writer saveState fills, for a checkpoint that stages it with the
// model.
llm::GgufWriterRef stateWriter(const Optimizer& o);
void loadState(Optimizer& o, const std::string& path);

}  // namespace varno::train
