// One running sequence over a loaded model: its key/value cache, the
// history of the tokens whose keys and values fill it, the work buffers of
// the forward pass, and the numeric steps (matrix product with its int8
// path and adapter, RMS norm, rotary embedding, grouped-query attention).
//
// Invariants:
// - Entry p of `tokens` is the token whose keys and values fill cache
//   position p; positions beyond the history are stale and never read.
// - Batch buffers are token-major: token t of a batch starts at t × width.
// - The results depend neither on the thread count nor on the kernels'
//   instruction set: every output value is computed by one call in a fixed
//   order, whichever worker runs it.
// - `sharedAct` and the scratch rows are process-wide: one forward pass at
//   a time runs in the process. `eval` holds the forward-pass lock for its
//   whole run; other users of `matmul` (the training kernels) take it with
//   lockForwardPass(). A context is used by one thread at a time.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

#include "llm/model/model.h"

namespace varno::llm {

struct InferenceContext {
  InferenceModelRef model;
  int64_t nCtx = 0;
  int64_t nBatch = 1;
  std::vector<int64_t> tokens;
  std::vector<float> kCache, vCache;
  std::vector<float> x, xb, xb2, q, k, v, att, hb, hb2;
  std::vector<float> logits;
  std::vector<float> finalHidden;
  double evalSeconds = 0.0;
  int64_t evalTokens = 0;
};
using InferenceContextRef = std::shared_ptr<InferenceContext>;

// nCtx outside 1 .. context - 1 takes the model's trained context; nBatch
// at least 1. ModelError when the buffers would not fit the machine's
// physical memory (the message gives both byte counts), or when the model
// is closed.
InferenceContextRef newContext(const InferenceModelRef& m, int64_t nCtx, int64_t nBatch);

// Evaluates the tokens after the history, in batches of nBatch; returns
// the last token's logits, or all n × vocab when allLogits. No token:
// the stored logits. ModelError "contexte plein (N tokens)" (nothing
// evaluated), "identifiant de token invalide : id", or "modèle fermé".
std::vector<float> eval(InferenceContext& c, const std::vector<int64_t>& tokens, bool allLogits);
// Reuses the history's common prefix; the prompt's last token is always
// evaluated.
std::vector<float> evalPrompt(InferenceContext& c, const std::vector<int64_t>& tokens);
int64_t nPast(const InferenceContext& c);
void truncate(InferenceContext& c, int64_t n);
void reset(InferenceContext& c);
double tokensPerSecond(const InferenceContext& c);
int64_t memoryUsage(const InferenceContext& c);

// y of token t = W × x of token t; x holds nTokens × cols values, y gets
// nTokens × rows.
void matmul(const QMat& w, const float* x, float* y, int64_t nTokens);
// One product of a group that reads the same input: y = w × x.
struct Product {
  const QMat* w;
  float* y;
};
// matmul of every product of the list over the same x (q, k and v; gate
// and up): a token's products then share one job of the pool, and each y
// gets the bits matmul gives it.
void matmulShared(std::initializer_list<Product> products, const float* x, int64_t nTokens);
// out may equal x; the sum of squares in float64.
void rmsnorm(float* out, const float* x, const float* weight, int64_t n, double eps);
void rope(float* x, int64_t nHeads, int64_t headDim, int64_t ropeDim, int64_t pos, bool neox,
          const std::vector<float>& freqs);
// Every pool thread gets a scratch row of at least n floats.
void ensureScratch(int64_t n);

// The process-wide forward-pass lock; held by eval, to be held by any
// other caller of matmul for the length of its work.
std::unique_lock<std::mutex> lockForwardPass();

// Sets the pool's thread count (as setThreads) between two forward passes:
// a pass sizes its scratch rows by the count, which must not grow under it.
void setForwardThreads(int64_t n);

// Test hook: false sends every product through the decoded-row path.
void setInt8Path(bool enabled);

}  // namespace varno::llm
