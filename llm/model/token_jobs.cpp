// One token's jobs: see token_jobs.h.
#include "llm/model/token_jobs.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "llm/model/pass_state.h"
#include "llm/parallel/pool.h"

namespace varno::llm {

namespace {

// Units of sixteen rows that hold `rows` rows.
int64_t unitsOf(int64_t rows) { return (rows + kUnitRows - 1) / kUnitRows; }

struct OneTokenJob {
  const Product* parts = nullptr;
  int count = 0;
  int64_t firstUnit[kMaxShared + 1] = {};  // product p holds units firstUnit[p] .. firstUnit[p + 1] - 1
};

// Rows r0 .. r1 - 1 of w against the one token in sharedAct, into y[r0 ..]:
// the whole span in one call, so that the row kernels' set-up and
// prefetching cover it.
void tokenRows(const QMat& w, int64_t r0, int64_t r1, float* y) {
  const RowsReadOnce once;
  const uint8_t* rows = w.data + w.rowBytes * r0;
  if (w.interleaved8)
    dotRowsX8(w.type, rows, w.rowBytes, r1 - r0, sharedAct, 0, w.cols, y + r0);
  else
    dotRowsAct(w.type, rows, w.rowBytes, r1 - r0, sharedAct, 0, w.cols, y + r0);
}

void oneTokenTask(void* ctx, int64_t lo, int64_t hi, int64_t) {
  const OneTokenJob& j = *static_cast<const OneTokenJob*>(ctx);
  for (int p = 0; p < j.count && lo < hi; ++p) {
    const int64_t u0 = j.firstUnit[p], u1 = j.firstUnit[p + 1];
    if (lo >= u1) continue;
    const QMat& w = *j.parts[p].w;
    const int64_t r0 = (lo - u0) * kUnitRows, r1 = std::min((std::min(hi, u1) - u0) * kUnitRows, w.rows);
    tokenRows(w, r0, r1, j.parts[p].y);
    lo = std::min(hi, u1);
  }
}

}  // namespace

void runOneToken(const Product* parts, int count) {
  OneTokenJob job;
  job.parts = parts;
  job.count = count;
  for (int p = 0; p < count; ++p)
    job.firstUnit[p + 1] = job.firstUnit[p] + unitsOf(std::max<int64_t>(parts[p].w->rows, 0));
  parallelFor(job.firstUnit[count], oneTokenTask, &job, 1);
}

namespace {

// One token's q, k and v products and its attention as one job. Between
// the two, the calling thread alone used to run the head steps and every
// worker waited twice, for the steps and for the attention's own job (some
// fifteen microseconds a layer at four threads). Here the job's items come
// key/value head by key/value head: the query rows of the heads that read
// head g, then g's key and value rows, in units; the worker that finishes a
// group's last unit runs its head steps; and the group's attention items
// come after the next group's units, so that they run while that group
// still streams its rows (the last group's at the end). A worker runs its
// chunk in item order and an attention item waits only for units of lower
// items, which are done or running on workers that wait for nothing: the
// pool's chunks, claimed in increasing order, keep any wait from closing
// a circle.
struct QkvSpan {
  int64_t first = 0, count = 0;  // items first .. first + count - 1 of the job
  const QMat* w = nullptr;       // rows: unit k of the span holds rows row0 + 16 k ..
  float* y = nullptr;
  int64_t row0 = 0, rows = 0;
  int64_t group = 0;       // the key/value head whose group the span serves
  int64_t attnFirst = -1;  // attention: the span holds items attnFirst .. of the attention job
};

struct QkvAttnJob {
  std::vector<QkvSpan> spans;  // in item order
  int64_t queryHeadsPerGroup = 0;
  HeadSteps steps{};
  AttnJob attn{};
  JobAtomics<int64_t> unitsLeft;  // per group, the units not yet done
  JobAtomics<bool> ready;         // per group, head steps done
};
QkvAttnJob qkvAttnJob;

void finishUnits(QkvAttnJob& j, int64_t group, int64_t done) {
  if (j.unitsLeft[group].fetch_sub(done, std::memory_order_acq_rel) != done) return;
  const int64_t hs = j.queryHeadsPerGroup;
  headSteps(j.steps, 0, group * hs, (group + 1) * hs, group, group + 1);
  j.ready[group].store(true, std::memory_order_release);
}

// The group's last units are running on other workers.
void waitReady(const std::atomic<bool>& ready) {
  for (uint32_t spins = 0; !ready.load(std::memory_order_acquire); ++spins) waitStep(spins);
}

void qkvAttnTask(void* ctx, int64_t lo, int64_t hi, int64_t worker) {
  QkvAttnJob& j = *static_cast<QkvAttnJob*>(ctx);
  for (const QkvSpan& span : j.spans) {
    if (lo >= hi) break;
    const int64_t end = span.first + span.count;
    if (lo >= end) continue;
    const int64_t from = lo - span.first, to = std::min(hi, end) - span.first;
    if (span.w != nullptr) {
      tokenRows(*span.w, span.row0 + from * kUnitRows, span.row0 + std::min(to * kUnitRows, span.rows), span.y);
      finishUnits(j, span.group, to - from);
    } else {
      waitReady(j.ready[span.group]);
      const int64_t a0 = span.attnFirst + from, a1 = span.attnFirst + to;
      attnRun(j.attn, a0, a1, scratchRow(worker));
      // One token: item a holds heads a × headsPerItem onwards.
      const int64_t width = j.attn.headsPerItem * j.attn.headDim;
      producedValues(a0 * width, a1 * width);
    }
    lo = std::min(hi, end);
  }
}

// q, k and v on the int8 path over the same input, heads of whole units.
bool qkvAttnFits(const LayerWeights& l, const ModelConfig& cf) {
  const int64_t hd = cf.headDim;
  if (cf.nKvHeads <= 0 || cf.nHeads % cf.nKvHeads != 0 || hd % kUnitRows != 0) return false;
  const int b = actBlockLen(l.wq.type);
  for (const QMat* w : {&l.wq, &l.wk, &l.wv})
    if (w->lora || w->cols != l.wq.cols || actBlockLen(w->type) != b || !onInt8Path(*w, 1)) return false;
  return l.wq.rows == cf.nHeads * hd && l.wk.rows == cf.nKvHeads * hd && l.wv.rows == cf.nKvHeads * hd;
}

// q, k, v, head steps and attention (qkvAttnFits holds), xb already
// quantised when inputReady; the attention's output quantised for wo.
void qkvAttnOneToken(const HeadSteps& steps, const AttnJob& attn, const float* xb, bool inputReady) {
  const ModelConfig& cf = steps.c->model->config;
  const LayerWeights& l = *steps.l;
  QkvAttnJob& j = qkvAttnJob;
  const int64_t hd = cf.headDim, groups = cf.nKvHeads, hs = cf.nHeads / groups;
  j.unitsLeft.reserve(groups);
  j.ready.reserve(groups);
  const int64_t itemsPerGroup = attnItems(attn) / groups;
  j.spans.clear();
  int64_t item = 0;
  const auto attention = [&](int64_t g) {
    QkvSpan span;
    span.first = item, span.count = itemsPerGroup, span.group = g, span.attnFirst = g * itemsPerGroup;
    j.spans.push_back(span);
    item += itemsPerGroup;
  };
  for (int64_t g = 0; g < groups; ++g) {
    const int64_t before = item;
    const std::pair<const QMat*, float*> rows[] = {
        {&l.wq, steps.c->q.data()}, {&l.wk, steps.c->k.data()}, {&l.wv, steps.c->v.data()}};
    for (const auto& [w, y] : rows) {
      QkvSpan span;
      span.w = w, span.y = y, span.group = g;
      span.rows = w == &l.wq ? hs * hd : hd;
      span.row0 = g * span.rows;
      span.first = item, span.count = span.rows / kUnitRows;
      j.spans.push_back(span);
      item += span.count;
    }
    j.unitsLeft[g].store(item - before, std::memory_order_relaxed);
    j.ready[g].store(false, std::memory_order_relaxed);
    if (g > 0) attention(g - 1);
  }
  attention(groups - 1);
  j.queryHeadsPerGroup = hs;
  j.steps = steps;
  j.attn = attn;
  quantizeInput(xb, l.wq.cols, actBlockLen(l.wq.type), inputReady);
  produceNextAct(attn.att, cf.nHeads * hd, actBlockLen(l.wo.type));
  parallelFor(item, qkvAttnTask, &j, 1);
  adoptNextAct();
}

// One token's gated feed-forward input, h = gate(g) × u with g = wGate x
// and u = wUp x, as one job whose units hold the same sixteen rows of both
// products: a chunk gates its own rows as soon as it has them, and the
// activation no longer runs on the calling thread alone between two jobs
// (some ten microseconds a layer 5,632 wide, every worker waiting). Each
// value is gateRow's, which works element by element.
struct GatedJob {
  const QMat* gate;
  const QMat* up;
  float* h;  // wGate x, then the gated values
  float* u;  // wUp x
};

void gatedTask(void* ctx, int64_t lo, int64_t hi, int64_t) {
  const GatedJob& j = *static_cast<const GatedJob*>(ctx);
  const int64_t r0 = lo * kUnitRows, r1 = std::min(hi * kUnitRows, j.gate->rows);
  tokenRows(*j.gate, r0, r1, j.h);
  tokenRows(*j.up, r0, r1, j.u);
  gateRow(j.h + r0, j.u + r0, r1 - r0);
  producedValues(r0, r1);
}

bool gatedFits(const QMat& gate, const QMat& up) {
  return !gate.lora && !up.lora && gate.rows == up.rows && gate.cols == up.cols && gate.rows > 0 &&
         onInt8Path(gate, 1) && onInt8Path(up, 1) && actBlockLen(gate.type) == actBlockLen(up.type);
}

// h = gate(wGate x) × (wUp x) (gatedFits holds), x quantised unless the
// job before did it; h quantised for next, the product that takes it.
void gatedOneToken(const QMat& gate, const QMat& up, const float* x, float* h, float* u, const QMat& next) {
  quantizeInput(x, gate.cols, actBlockLen(gate.type), true);
  produceNextAct(h, gate.rows, actBlockLen(next.type));
  GatedJob job{&gate, &up, h, u};
  parallelFor(unitsOf(gate.rows), gatedTask, &job, 1);
  adoptNextAct();
}

// The RMS norm that follows a residual job, out = rmsnorm(x, weight), and
// the block length its product quantises it in.
struct NextNorm {
  const float* weight;
  float* out;
  double eps;
  int64_t blockLen;
};

// One token's product that goes straight into the residual stream, x += w
// a (wo after the attention, down after the feed-forward), as one job that
// also takes the squares of the new x for the RMS norm that follows. The
// sum runs in element order, so it can only grow over a prefix of done
// rows: each worker adds its rows into x, marks its units done, and then
// whoever holds the sum (a try-lock) carries it over every done unit at
// its front. On the calling thread alone, the add and the sum kept every
// other worker idle some four microseconds twice a layer; now what is left
// at the end of the job is the last unit's sixteen squares. With a next
// norm, the job's last items then take it over slices of x and quantise
// the slices for the next product: the norm's reads of values just written
// in other workers' caches, alone on the calling thread, cost it two to
// three microseconds.
struct ResidualJob {
  const QMat* w = nullptr;
  float* y = nullptr;  // w a
  float* x = nullptr;  // the residual stream
  int64_t units = 0;
  JobAtomics<bool> done;  // per unit
  std::atomic<bool> summing{false};
  // Held by the holder of summing: the units whose squares are in sum.
  int64_t front = 0;
  double sum = 0.0;
  std::atomic<bool> summed{false};  // every unit is in sum
  NextNorm next{};
  int64_t normItems = 0, normSpan = 0;  // items after the units, normSpan values each
};
ResidualJob residualJob;

// Carries the sum over the done units at its front. A worker that finds the
// sum held leaves: the holder looks once more after letting go, and every
// step here is sequentially consistent, so a unit marked done while the
// sum was held is always seen by one of the two.
void carrySquares(ResidualJob& j) {
  const int64_t rows = j.w->rows;
  for (;;) {
    if (j.summing.exchange(true)) return;
    int64_t u = j.front;
    for (; u < j.units && j.done[u].load(); ++u) {
      const int64_t a = u * kUnitRows;
      j.sum = squares(j.x + a, std::min(a + kUnitRows, rows) - a, j.sum);
    }
    j.front = u;
    if (u == j.units) j.summed.store(true);
    j.summing.store(false);
    if (!(u < j.units && j.done[u].load())) return;
  }
}

void residualTask(void* ctx, int64_t lo, int64_t hi, int64_t) {
  ResidualJob& j = *static_cast<ResidualJob*>(ctx);
  const int64_t rows = j.w->rows;
  if (lo < j.units) {
    const int64_t last = std::min(hi, j.units);
    const int64_t r0 = lo * kUnitRows, r1 = std::min(last * kUnitRows, rows);
    tokenRows(*j.w, r0, r1, j.y);
    addInto(j.x + r0, j.y + r0, r1 - r0);
    for (int64_t u = lo; u < last; ++u) j.done[u].store(true);
    carrySquares(j);
    lo = last;
  }
  if (lo >= hi) return;
  // Norm items: every unit was claimed before them, by workers that wait
  // for nothing.
  for (uint32_t spins = 0; !j.summed.load(); ++spins) waitStep(spins);
  const int64_t e0 = std::min(rows, (lo - j.units) * j.normSpan), e1 = std::min(rows, (hi - j.units) * j.normSpan);
  rmsnormScaled(j.next.out + e0, j.x + e0, j.next.weight + e0, e1 - e0, rmsScale(j.sum, rows, j.next.eps));
  producedValues(e0, e1);
}

// w on the int8 path with dim rows, no adapter.
bool residualFits(const QMat& w, int64_t dim) { return !w.lora && w.rows == dim && w.rows > 0 && onInt8Path(w, 1); }

// x += w a (residualFits holds), y receiving w a, a quantised unless the
// job before did it; returns squares(x) of the new x. With next, that norm
// taken and quantised too.
double residualOneToken(const QMat& w, const float* a, float* y, float* x, const NextNorm* next) {
  ResidualJob& j = residualJob;
  j.units = unitsOf(w.rows);
  j.done.reserve(j.units);
  for (int64_t u = 0; u < j.units; ++u) j.done[u].store(false, std::memory_order_relaxed);
  j.w = &w, j.y = y, j.x = x;
  j.front = 0;
  j.sum = 0.0;
  j.summed.store(false, std::memory_order_relaxed);
  j.normItems = 0;
  quantizeInput(a, w.cols, actBlockLen(w.type), true);
  if (next != nullptr) {
    // Whole blocks of the next input per item, twice as many items as
    // workers.
    j.next = *next;
    const int64_t bl = next->blockLen, blocks = (w.rows + bl - 1) / bl;
    const int64_t items = std::min(blocks, 2 * numThreads());
    j.normSpan = (blocks + items - 1) / items * bl;
    j.normItems = (w.rows + j.normSpan - 1) / j.normSpan;
    produceNextAct(next->out, w.rows, int(bl));
  }
  parallelFor(j.units + j.normItems, residualTask, &j, 1);
  adoptNextAct();
  return j.sum;
}

}  // namespace

bool oneTokenLayerFits(const LayerWeights& l, const ModelConfig& cf) {
  return qkvAttnFits(l, cf) && residualFits(l.wo, cf.dim) && gatedFits(l.wGate, l.wUp) && residualFits(l.wDown, cf.dim);
}

double oneTokenLayer(InferenceContext& c, const HeadSteps& steps, const AttnJob& attn, bool inputReady,
                     const LayerWeights* next) {
  const ModelConfig& cf = c.model->config;
  const LayerWeights& l = *steps.l;
  float* x = c.x.data();
  float* xb = c.xb.data();
  qkvAttnOneToken(steps, attn, xb, inputReady);
  const NextNorm ffn{l.ffnNorm.data(), xb, cf.eps, actBlockLen(l.wGate.type)};
  residualOneToken(l.wo, c.att.data(), c.xb2.data(), x, &ffn);
  gatedOneToken(l.wGate, l.wUp, xb, c.hb.data(), c.hb2.data(), l.wDown);
  if (next == nullptr) return residualOneToken(l.wDown, c.hb.data(), c.xb2.data(), x, nullptr);
  const NextNorm attnNorm{next->attnNorm.data(), xb, cf.eps, actBlockLen(next->wq.type)};
  return residualOneToken(l.wDown, c.hb.data(), c.xb2.data(), x, &attnNorm);
}

}  // namespace varno::llm
