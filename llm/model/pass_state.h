// The forward pass's process-wide state, shared by its modules (forward,
// token_jobs): the int8 input of the products in progress, the input that
// the running job quantises for the next product, and the workers'
// scratch rows.
//
// Invariants:
// - One forward pass at a time (forward.h): its calling thread alone
//   changes this state, between two jobs; during a job the workers read
//   sharedAct and their own scratch row, and write blocks of the next
//   input, each block once.
// - The input named by the last quantizeInput (or adoptNextAct) is the one
//   sharedAct holds: a product told that its input has not changed
//   quantises nothing when it names the same input.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "llm/model/model.h"
#include "llm/quant/kernels.h"
#include "llm/quant/kernels_tiles.h"

namespace varno::llm {

// The int8 input of the products in progress.
extern QuantAct sharedAct;
// sharedAct laid out for the tile kernels of a batch; valid while
// sharedAct has not been quantised again.
extern TileAct sharedTiles;
extern bool sharedTilesValid;

// Whether w's products of nTokens tokens take the int8 path.
bool onInt8Path(const QMat& w, int64_t nTokens);

// sharedAct from count values of x in blocks of b, unless the caller says x
// has not changed since the product that last quantised it.
void quantizeInput(const float* x, int64_t count, int b, bool sameInput);
// A product off the int8 path: the next product quantises its input again.
void forgetInput();

// The next one-token product's input, quantised by the workers of the job
// that computes it: before the job, produceNextAct (x[0 .. count - 1], in
// blocks of blockLen); from the workers, producedValues as values become
// final; after the job, adoptNextAct makes it sharedAct.
void produceNextAct(const float* x, int64_t count, int blockLen);
void producedValues(int64_t e0, int64_t e1);
void adoptNextAct();

// Worker w's scratch row (ensureScratch, forward.h, sizes them).
float* scratchRow(int64_t worker);

// Per-item counters or flags of a job, kept from one job to the next and
// grown (never shrunk) by the calling thread before the job starts.
template <class T>
class JobAtomics {
 public:
  void reserve(int64_t n) {
    if (n <= size_) return;
    items_ = std::make_unique<std::atomic<T>[]>(size_t(n));
    size_ = n;
  }
  std::atomic<T>& operator[](int64_t i) { return items_[size_t(i)]; }

 private:
  std::unique_ptr<std::atomic<T>[]> items_;
  int64_t size_ = 0;
};

}  // namespace varno::llm
