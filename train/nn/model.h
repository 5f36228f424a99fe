// The trainable decoder of the llama family (RMS norms, rotary positions,
// grouped-query causal attention, SiLU-gated feed-forward) built only from
// differentiable tensor operations, in two modes:
// - full (tmFull): every weight is a float tensor that requires gradients;
// - LoRA (tmLora): the base weights stay quantised in the base model's
//   mapped file, read through frozen layers (qembedding, qlinear) that pass
//   gradients to their inputs only; the adapters of the chosen projections
//   are the only trained tensors.
//
// Invariants:
// - Exactly one of a Linear's `weight` and `qweight` is in use; `loraA`
//   and `loraB` are both present or both absent.
// - The frozen views stay valid while `baseModel` lives: the model holds
//   one reference to it for its whole life.
// - `qScratch` (the per-worker rows of the frozen backward) and the
//   engine's buffers are process-wide: callers hold
//   llm::lockForwardPass() around each loss + backward of a LoRA model,
//   and generateText takes it around each forward it runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/random.h"
#include "llm/model/model.h"
#include "train/autograd.h"

namespace varno::train {

using llm::ModelConfig;
using llm::QMat;

enum class TrainMode : uint8_t { tmFull = 0, tmLora = 1 };

struct LoraConfig {
  int64_t rank = 0;
  double alpha = 0.0;
  std::vector<std::string> targetNames;  // "q" "k" "v" "o" "gate" "up" "down" "output"
};

// y = x W^T (+ loraScale * (x A^T) B^T).
struct Linear {
  std::string name;  // the weight's GGUF tensor name
  int64_t inFeatures = 0;
  int64_t outFeatures = 0;
  TensorRef weight;  // [outFeatures, inFeatures], or null when frozen
  QMat qweight;      // the frozen view, used when weight is null
  TensorRef loraA;   // [rank, inFeatures]
  TensorRef loraB;   // [outFeatures, rank]
  float loraScale = 0.0f;
};
using LinearRef = std::shared_ptr<Linear>;

struct TransformerBlock {
  TensorRef attnNorm, ffnNorm;
  LinearRef wq, wk, wv, wo, wGate, wUp, wDown;
  TensorRef bq, bk, bv;
  TensorRef qNorm, kNorm;
};

struct Transformer {
  ModelConfig config;
  llm::TokenizerRef tok;
  TensorRef tokEmbd;  // null in tmLora
  QMat qTokEmbd;      // used when tokEmbd is null
  TensorRef outputNorm;
  LinearRef output;  // null in tmFull when tied: the logits use tokEmbd
  std::vector<TransformerBlock> blocks;
  std::vector<float> invFreq;
  TrainMode mode = TrainMode::tmFull;
  LoraConfig lora;
  llm::InferenceModelRef baseModel;
  RandomState rng;
};
using TransformerRef = std::shared_ptr<Transformer>;

// kvHeads <= 0 means heads; hidden <= 0 means dim*8/3 rounded up to a
// multiple of 32. heads 0 is a division fault; dim not divisible by heads
// and heads not a multiple of kvHeads are assertion faults.
ModelConfig newModelConfig(int64_t vocab, int64_t dim, int64_t nLayers, int64_t heads, int64_t kvHeads, int64_t hidden,
                           double ropeBase, int64_t context, bool tied, const std::string& name);
// ropeBase^(-2i / ropeDim) for i < ropeDim / 2; empty when ropeDim < 2.
std::vector<float> computeInvFreq(const ModelConfig& c);
LinearRef newLinear(const std::string& name, int64_t inFeatures, int64_t outFeatures, RandomState& rng, double std);
TensorRef forward(const Linear& l, const TensorRef& x);
// The weights drawn from a generator of their own seeded with seed; the
// model's `rng` keeps the seed's first state (adapters draw from it).
TransformerRef newTransformer(const ModelConfig& config, const llm::TokenizerRef& tokenizer, int64_t seed);

void addT(std::vector<TensorRef>& list, const TensorRef& t);
void addL(std::vector<TensorRef>& list, const LinearRef& l);
// The trained tensors in the fixed order the optimiser state follows.
std::vector<TensorRef> parameters(const Transformer& m);

// [n, q.cols], rows ids[i] of q decoded; no gradient. An id outside
// 0 .. q.rows - 1 is an index fault.
TensorRef qembedding(const QMat& q, const std::vector<int64_t>& ids, int64_t n);
// x's shape with the last dimension q.rows: x W^T by the engine's product;
// linked to x only (the weight is frozen).
TensorRef qlinear(const TensorRef& x, const QMat& q);
TensorRef headNorm(const TensorRef& x, const TensorRef& w, int64_t heads, int64_t headDim, double eps);

// [B*T, dim]: the final-normed hidden states of B sequences of T ids.
TensorRef hiddenStates(const Transformer& m, const std::vector<int64_t>& ids, int64_t B, int64_t T);
// [B*T, vocab].
TensorRef forward(const Transformer& m, const std::vector<int64_t>& ids, int64_t B, int64_t T);
// [1]: the mean cross-entropy over the rows whose target is not negative.
TensorRef loss(const Transformer& m, const std::vector<int64_t>& ids, const std::vector<int64_t>& targets, int64_t B,
               int64_t T);

int64_t parameterCount(const Transformer& m, bool trainableOnly);
// "complet", "lora", or "" for any other value.
std::string modeText(TrainMode mode);

}  // namespace varno::train
