// The forward pass's shared state: see pass_state.h.
#include "llm/model/pass_state.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "llm/model/forward.h"
#include "llm/parallel/pool.h"

namespace varno::llm {

// Process-wide, released at exit.
QuantAct sharedAct;
TileAct sharedTiles;
bool sharedTilesValid = false;

namespace {

std::atomic<bool> int8PathEnabled{true};
std::vector<std::vector<float>> scratchRows;

// The input sharedAct was last quantised from. The products of one input
// in a row (q, k and v; gate and up) quantise it once: the caller says when
// the input has not changed since the previous product.
struct ActSource {
  const float* x = nullptr;
  int64_t count = 0;
  int blockLen = 0;
  bool operator==(const ActSource&) const = default;
};
ActSource sharedActSource;

// The next one-token product's int8 input, quantised by the workers of the
// job that computes it, block by block as its values are final (a worker
// quantises the blocks it finished alone; a block shared by two chunks is
// quantised by whichever finishes it last). The calling thread used to
// quantise it between the two jobs, reading values the workers had just
// written in their own caches: three microseconds a layer for the 5,632
// inputs of the down product, every worker waiting. The bits are
// quantizeAct's, block by block.
struct NextAct {
  QuantAct act;
  const float* x = nullptr;  // null: nothing is being produced
  int64_t count = 0;
  JobAtomics<int32_t> left;  // per block, its values not yet final
};
NextAct nextAct;

}  // namespace

// The workers of the coming job are to quantise x[0 .. count - 1] in
// blocks of blockLen.
void produceNextAct(const float* x, int64_t count, int blockLen) {
  NextAct& n = nextAct;
  prepareQuantAct(count, blockLen, n.act);
  const auto blocks = int64_t(n.act.scales.size());
  n.left.reserve(blocks);
  for (int64_t b = 0; b < blocks; ++b) n.left[b].store(blockLen, std::memory_order_relaxed);
  n.x = x;
  n.count = count;
}

// From a worker: x[e0 .. e1 - 1] are final.
void producedValues(int64_t e0, int64_t e1) {
  NextAct& n = nextAct;
  if (n.x == nullptr) return;
  const int64_t bl = n.act.blockLen, blocks = int64_t(n.act.scales.size());
  e1 = std::min(e1, blocks * bl);
  if (e0 >= e1) return;
  const auto finish = [&](int64_t b, int64_t values) {
    if (n.left[b].fetch_sub(int32_t(values), std::memory_order_acq_rel) == values)
      quantizeActBlocks(n.x, b, b + 1, n.act);
  };
  const int64_t first = e0 / bl, last = (e1 - 1) / bl;
  if (first == last) return finish(first, e1 - e0);
  // Whole blocks inside the span are this worker's alone.
  const int64_t inner0 = e0 % bl == 0 ? first : first + 1, inner1 = e1 % bl == 0 ? last + 1 : last;
  if (inner0 != first) finish(first, (first + 1) * bl - e0);
  quantizeActBlocks(n.x, inner0, inner1, n.act);
  if (inner1 != last + 1) finish(last, e1 - last * bl);
}

// After the job: the produced input becomes sharedAct, for a product that
// then finds it the same input (quantizeInput with sameInput).
void adoptNextAct() {
  NextAct& n = nextAct;
  if (n.x == nullptr) return;
  std::swap(sharedAct, n.act);
  sharedActSource = ActSource{n.x, n.count, sharedAct.blockLen};
  sharedTilesValid = false;
  n.x = nullptr;
}

bool onInt8Path(const QMat& w, int64_t nTokens) {
  const int b = actBlockLen(w.type);
  return int8PathEnabled.load() && b > 0 && w.cols % b == 0 && (nTokens < 5 || w.type != GgmlType::gtQ8_0);
}

namespace {

// A batch's input is quantised on the pool, blocks split among the workers
// (each block gets quantizeAct's bits whoever fills it): on the calling
// thread alone, a 512-token prompt's inputs kept the other workers waiting
// for a sixth of its time. Below this many blocks one thread does it.
constexpr int64_t kPoolQuantBlocks = 256;

struct QuantJob {
  const float* x;
};

void quantTask(void* ctx, int64_t lo, int64_t hi, int64_t) {
  quantizeActBlocks(static_cast<const QuantJob*>(ctx)->x, lo, hi, sharedAct);
}

}  // namespace

void quantizeInput(const float* x, int64_t count, int b, bool sameInput) {
  const ActSource src{x, count, b};
  if (!(sameInput && src == sharedActSource)) {
    if (b > 0 && count / b >= kPoolQuantBlocks && numThreads() > 1) {
      prepareQuantAct(count, b, sharedAct);
      QuantJob job{x};
      parallelFor(int64_t(sharedAct.scales.size()), quantTask, &job, 16);
    } else {
      quantizeAct(x, src.count, b, sharedAct);
    }
    sharedTilesValid = false;
  }
  sharedActSource = src;
}

void forgetInput() {
  sharedActSource = ActSource{};
  sharedTilesValid = false;
}

void setInt8Path(bool enabled) { int8PathEnabled.store(enabled); }

void ensureScratch(int64_t n) {
  const auto t = size_t(numThreads());
  if (scratchRows.size() < t) scratchRows.resize(t);
  for (auto& row : scratchRows)
    if (int64_t(row.size()) < n) row.resize(size_t(n));
}

float* scratchRow(int64_t worker) { return scratchRows[size_t(worker)].data(); }

}  // namespace varno::llm
