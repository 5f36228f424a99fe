// The forward pass. Work is spread over the pool as matrix rows (one
// token's products in units of sixteen rows, the products of one input in
// one job; batches in row groups or slices) and attention items (grain 1: a token and heads sharing a key/value
// head, attention.h); every worker writes only its own outputs and uses
// only its own scratch row.
#include "llm/model/forward.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "llm/model/attention.h"
#include "llm/model/exp_row.h"
#include "llm/model/lora.h"
#include "llm/parallel/pool.h"
#include "llm/quant/f32_tiles.h"
#include "llm/quant/kernels.h"
#include "llm/quant/kernels_tiles.h"

namespace varno::llm {

namespace {

// Process-wide, released at exit; see the invariants in forward.h.
QuantAct sharedAct;
std::vector<std::vector<float>> scratchRows;
std::mutex forwardMutex;
std::atomic<bool> int8PathEnabled{true};
// Rows of a matrix off the int8 path decoded at a time into a worker's
// scratch: enough for the float tiles to keep a group of tokens in cache
// over many rows, few enough that the rows stay in the core's own cache.
constexpr int64_t kDecodedRows = 24;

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
// sharedAct laid out for the tile kernels of a batch; valid while
// sharedAct has not been quantised again.
TileAct sharedTiles;
bool sharedTilesValid = false;
// The rotation angles of the batch in evaluation (evalBatch).
std::vector<float> ropeTable;

void fwdMatmul(const QMat& w, const float* x, float* y, int64_t nTokens, bool sameInput);
bool gatedOneToken(const QMat& gate, const QMat& up, const float* x, float* h, float* u, int64_t nTokens);

int64_t fwdMul(int64_t a, int64_t b, bool& overflow) {
  int64_t r = 0;
  if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &r)) {
    overflow = true;
    return 0;
  }
  return r;
}

int64_t fwdAdd(int64_t a, int64_t b, bool& overflow) {
  int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) {
    overflow = true;
    return 0;
  }
  return r;
}

int64_t physicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page <= 0) return std::numeric_limits<int64_t>::max();
  bool overflow = false;
  const int64_t total = fwdMul(pages, page, overflow);
  return overflow ? std::numeric_limits<int64_t>::max() : total;
}

// A batch off the int8 path is cut into four slices of rows per worker,
// all of nearly the same length, which the pool hands out one or two at a
// time.
// Cut into groups of kDecodedRows, a 2,048-row matrix made 86 groups and
// the pool's chunks of five left two workers idle for the last fifth of
// every product (a seventh of a long prompt's time). Slices hold whole
// units of six rows (three row pairs: the float tiles' widest kernel) where
// the slices are long enough for that to cost little balance, else pairs.
struct RowSlices {
  int64_t rows = 0, count = 1, unit = 2;

  RowSlices() = default;
  RowSlices(int64_t rows, int64_t workers) : rows(rows), count(std::max<int64_t>(4 * workers, 1)) {
    unit = rows / count >= 4 * 6 ? 6 : 2;
  }

  // First row of slice i (rows for i == count); never decreasing in i.
  int64_t begin(int64_t i) const {
    if (i >= count) return rows;
    return std::min(rows, (rows * i / count + unit / 2) / unit * unit);
  }
};

struct MatmulJob {
  const QMat* w;
  const float* x;
  float* y;
  int64_t nTokens;
  bool tiles;    // items are groups of kTileRows rows, for the tile kernels
  bool decoded;  // items are slices of rows, decoded a group at a time for a batch
  bool groups8;  // items are groups of eight interleaved rows (QMat::interleaved8)
  RowSlices slices;
};

void packTilesTask(void*, int64_t lo, int64_t hi, int64_t) { packTileAct(sharedAct, sharedTiles, lo, hi); }

void matmulTask(void* ctx, int64_t lo, int64_t hi, int64_t worker) {
  const MatmulJob& j = *static_cast<const MatmulJob*>(ctx);
  const QMat& w = *j.w;
  const int64_t cols = w.cols, rows = w.rows;
  if (j.groups8) {
    // A batch (one token takes oneTokenTask): every token over sixty-four
    // rows at a time while they stay in the cache.
    const int64_t r0 = lo * 8, r1 = std::min(hi * 8, rows);
    for (int64_t r = r0; r < r1; r += 64) {
      const int64_t n = std::min<int64_t>(64, r1 - r);
      for (int64_t tok = 0; tok < j.nTokens; ++tok)
        dotRowsX8(w.type, w.data + w.rowBytes * r, w.rowBytes, n, sharedAct, tok * cols, cols, j.y + tok * rows + r);
    }
    return;
  }
  if (j.tiles) {
    // Several tokens: each group of rows is unpacked once for all of them
    // (or, without tile kernels, taken token by token while in cache).
    // Interleaved rows are put back in the file's layout a tile at a time.
    if (w.interleaved8) {
      thread_local std::vector<uint8_t> plainTile;
      for (int64_t item = lo; item < hi; ++item) {
        const int64_t r0 = item * kTileRows, n = std::min(kTileRows, rows - r0);
        dotTilesAct(w.type, qmatRows(w, r0, n, plainTile), w.rowBytes, n, sharedAct, sharedTiles, j.y + r0, rows);
      }
      return;
    }
    const int64_t r0 = lo * kTileRows, r1 = std::min(hi * kTileRows, rows);
    dotTilesAct(w.type, w.data + w.rowBytes * r0, w.rowBytes, r1 - r0, sharedAct, sharedTiles, j.y + r0, rows);
    return;
  }
  if (w.type == GgmlType::gtF32) {
    // F32 rows are their own floats: used where the file maps them.
    const auto* f = reinterpret_cast<const float*>(w.data + w.rowBytes * lo);
    dotF32Tiles(f, w.rowBytes / int64_t(sizeof(float)), hi - lo, j.x, cols, j.nTokens, cols, j.y + lo, rows);
    return;
  }
  // Other rows are decoded a group at a time into the worker's scratch,
  // which then serves every token of the batch.
  float* scratch = scratchRows[size_t(worker)].data();
  thread_local std::vector<uint8_t> plainRow;
  if (w.interleaved8 && plainRow.size() < size_t(w.rowBytes)) plainRow.resize(size_t(w.rowBytes));
  const int64_t first = j.decoded ? j.slices.begin(lo) : lo, last = j.decoded ? j.slices.begin(hi) : hi;
  for (int64_t r0 = first; r0 < last; r0 += kDecodedRows) {
    const int64_t n = std::min(kDecodedRows, last - r0);
    for (int64_t r = 0; r < n; ++r) dequantRow(w.type, qmatRow(w, r0 + r, plainRow.data()), scratch + r * cols, cols);
    dotF32Tiles(scratch, cols, n, j.x, cols, j.nTokens, cols, j.y + r0, rows);
  }
}

// One token's products run on the int8 path in units of sixteen rows (the
// row group of the widest kernels), each unit inside one matrix, and the
// products of one input (q, k and v; gate and up) as one job: a chunk that
// runs from the end of one matrix into the next still hands the kernels
// whole groups. Seven jobs per layer were seven waits for the slowest
// worker, and the K and V products, a few hundred rows each, cost more in
// the pool's post and wait than in their rows.
constexpr int64_t kUnitRows = 16;
constexpr int kMaxShared = 3;

struct OneTokenJob {
  const Product* parts = nullptr;
  int count = 0;
  int64_t firstUnit[kMaxShared + 1] = {};  // product p holds units firstUnit[p] .. firstUnit[p + 1] - 1
};

void oneTokenTask(void* ctx, int64_t lo, int64_t hi, int64_t) {
  const OneTokenJob& j = *static_cast<const OneTokenJob*>(ctx);
  for (int p = 0; p < j.count && lo < hi; ++p) {
    const int64_t u0 = j.firstUnit[p], u1 = j.firstUnit[p + 1];
    if (lo >= u1) continue;
    const QMat& w = *j.parts[p].w;
    // The whole span in one call, so that the row kernels' set-up and
    // prefetching cover it.
    const int64_t r0 = (lo - u0) * kUnitRows, r1 = std::min((std::min(hi, u1) - u0) * kUnitRows, w.rows);
    const uint8_t* rows = w.data + w.rowBytes * r0;
    float* y = j.parts[p].y + r0;
    if (w.interleaved8)
      dotRowsX8(w.type, rows, w.rowBytes, r1 - r0, sharedAct, 0, w.cols, y);
    else
      dotRowsAct(w.type, rows, w.rowBytes, r1 - r0, sharedAct, 0, w.cols, y);
    lo = std::min(hi, u1);
  }
}

// The products of one token, their input already in sharedAct.
void runOneToken(const Product* parts, int count) {
  OneTokenJob job;
  job.parts = parts;
  job.count = count;
  for (int p = 0; p < count; ++p)
    job.firstUnit[p + 1] = job.firstUnit[p] + (std::max<int64_t>(parts[p].w->rows, 0) + kUnitRows - 1) / kUnitRows;
  parallelFor(job.firstUnit[count], oneTokenTask, &job, 1);
}

// The adapter's correction: a = A x for every token (item t × rank + i),
// then y += scale × B a for every row.
struct LoraJob {
  const LoraAdapter* a;
  const float* x;
  float* y;
  float* ax;  // nTokens × rank
  int64_t rows, cols, nTokens;
};

void loraATask(void* ctx, int64_t lo, int64_t hi, int64_t) {
  const LoraJob& j = *static_cast<const LoraJob*>(ctx);
  const int64_t rank = j.a->rank;
  for (int64_t item = lo; item < hi; ++item) {
    const int64_t t = item / rank, i = item % rank;
    j.ax[item] = dotF32(j.a->a.data() + i * j.cols, j.x + t * j.cols, j.cols);
  }
}

void loraBTask(void* ctx, int64_t lo, int64_t hi, int64_t) {
  const LoraJob& j = *static_cast<const LoraJob*>(ctx);
  const int64_t rank = j.a->rank;
  const float scale = j.a->scale;
  // Eight rows at a time: each row's sum is one chain of dependent adds,
  // and eight chains side by side keep the adder busy (a rank-16 row alone
  // waits on sixteen adds in a row). Every row still sums k in order.
  constexpr int64_t kRowsTogether = 8;
  for (int64_t t = 0; t < j.nTokens; ++t) {
    const float* at = j.ax + t * rank;
    float* yt = j.y + t * j.rows;
    int64_t r = lo;
    for (; r + kRowsTogether <= hi; r += kRowsTogether) {
      const float* br = j.a->b.data() + r * rank;
      float s[kRowsTogether] = {};
      for (int64_t k = 0; k < rank; ++k)
        for (int64_t i = 0; i < kRowsTogether; ++i) s[i] += br[i * rank + k] * at[k];
      for (int64_t i = 0; i < kRowsTogether; ++i) yt[r + i] += s[i] * scale;
    }
    for (; r < hi; ++r) {
      const float* br = j.a->b.data() + r * rank;
      float s = 0.0f;
      for (int64_t k = 0; k < rank; ++k) s += br[k] * at[k];
      yt[r] += s * scale;
    }
  }
}

// Attention items are (token, heads sharing a key/value head); see
// attention.h.
void attnTask(void* ctx, int64_t lo, int64_t hi, int64_t worker) {
  attnRun(*static_cast<const AttnJob*>(ctx), lo, hi, scratchRows[size_t(worker)].data());
}

void addInto(float* x, const float* y, int64_t n) {
  for (int64_t i = 0; i < n; ++i) x[i] += y[i];
}

void addBias(float* x, const std::vector<float>& b) {
  for (size_t i = 0; i < b.size(); ++i) x[i] += b[i];
}

// The gated feed-forward activation of one token: h = (h / (exp(-h) + 1))
// × u. The exps come a run at a time from the vector exp, which gives
// std::exp's bits (x - 0 is x, signed zeros and NaN included), so every
// value is the one the plain loop gives; a call per element weighed as
// much as the attention's softmax over a long prompt.
void gateRow(float* h, const float* u, int64_t n) {
  constexpr int64_t kRun = 256;
  float e[kRun];
  for (int64_t i = 0; i < n; i += kRun) {
    const int64_t m = std::min(kRun, n - i);
    for (int64_t k = 0; k < m; ++k) e[k] = -h[i + k];
    expRowShifted(e, m, 0.0f);
    for (int64_t k = 0; k < m; ++k) h[i + k] = (h[i + k] / (e[k] + 1.0f)) * u[i + k];
  }
}

// The pairs a rotation turns: half the rotated dimensions, as far as the
// model gives frequencies.
int64_t ropePairs(int64_t ropeDim, const std::vector<float>& freqs) {
  return std::min<int64_t>(ropeDim / 2, int64_t(freqs.size()));
}

// The sine and cosine of each pair's angle at position pos. They are the
// same for every layer and for the queries and the keys: a token computes
// them once, not twice per layer (sixty-four sin and cos a layer, some
// six microseconds while every worker waited).
void ropeAngles(float* sin, float* cos, int64_t pairs, int64_t pos, const std::vector<float>& freqs) {
  const auto fpos = float(pos);
  for (int64_t i = 0; i < pairs; ++i) {
    const float theta = freqs[size_t(i)] * fpos;
    sin[i] = std::sin(theta);
    cos[i] = std::cos(theta);
  }
}

void ropeRotate(float* x, int64_t nHeads, int64_t headDim, int64_t ropeDim, bool neox, const float* sin,
                const float* cos, int64_t pairs) {
  const int64_t half = ropeDim / 2;
  for (int64_t i = 0; i < pairs; ++i) {
    const float s = sin[i], co = cos[i];
    for (int64_t h = 0; h < nHeads; ++h) {
      float* hx = x + h * headDim;
      const int64_t ia = neox ? i : 2 * i, ib = neox ? i + half : 2 * i + 1;
      const float a = hx[ia], b = hx[ib];
      hx[ia] = a * co - b * s;
      hx[ib] = a * s + b * co;
    }
  }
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
  for (const auto& [w, y] : {std::pair{j.gate, j.h}, std::pair{j.up, j.u}}) {
    const uint8_t* rows = w->data + w->rowBytes * r0;
    if (w->interleaved8)
      dotRowsX8(w->type, rows, w->rowBytes, r1 - r0, sharedAct, 0, w->cols, y + r0);
    else
      dotRowsAct(w->type, rows, w->rowBytes, r1 - r0, sharedAct, 0, w->cols, y + r0);
  }
  gateRow(j.h + r0, j.u + r0, r1 - r0);
}

// Batches at or below this many tokens run their per-token steps on the
// calling thread: waking the pool costs more than the steps.
constexpr int64_t kTokenGrain = 4;

// body(t) for every token t < n, spread over the pool. The steps between
// the products (norms, rotations, the gate, the residual adds) are small
// per token, but on the calling thread alone they kept every other worker
// idle for a tenth of a long prompt's time. Each token is computed alone,
// with the same operations in the same order, so the split changes no bit.
template <class Body>
void forEachToken(int64_t n, const Body& body) {
  parallelFor(
      n,
      [](void* ctx, int64_t lo, int64_t hi, int64_t) {
        const Body& b = *static_cast<const Body*>(ctx);
        for (int64_t t = lo; t < hi; ++t) b(t);
      },
      const_cast<Body*>(&body), kTokenGrain);
}

// The forward pass of tokens[0 .. n-1] (1 <= n <= nBatch) after the history.
void evalBatch(InferenceContext& c, const int64_t* tokens, int64_t n, bool allLogits, std::vector<float>& out) {
  const InferenceModel& m = *c.model;
  const ModelConfig& cf = m.config;
  const int64_t dim = cf.dim, hidden = cf.hidden, headDim = cf.headDim;
  const int64_t qDim = cf.nHeads * headDim, kvDim = cf.nKvHeads * headDim;
  const int64_t p0 = int64_t(c.tokens.size());
  const int64_t headsPerItem = attnHeadsPerItem(cf.nHeads, cf.nKvHeads, n, numThreads());
  ensureScratch(std::max({qDim, attnScratchFloats(headsPerItem, c.nCtx, headDim), hidden, dim}));

  for (int64_t t = 0; t < n; ++t) {
    const int64_t id = tokens[t];
    if (id < 0 || id >= cf.vocab) throw ModelError("identifiant de token invalide : " + std::to_string(id));
    dequantRow(m.tokEmbd.type, m.tokEmbd.data + m.tokEmbd.rowBytes * id, c.x.data() + t * dim, dim);
  }

  // Each token's rotation angles, [sines | cosines] per token.
  const int64_t pairs = ropePairs(cf.ropeDim, m.ropeFreqs);
  ropeTable.resize(size_t(n * 2 * std::max<int64_t>(pairs, 0)));
  forEachToken(n, [&](int64_t t) {
    float* st = ropeTable.data() + t * 2 * pairs;
    ropeAngles(st, st + pairs, pairs, p0 + t, m.ropeFreqs);
  });

  float* x = c.x.data();
  float* xb = c.xb.data();
  float* xb2 = c.xb2.data();
  for (int64_t L = 0; L < cf.nLayers; ++L) {
    const LayerWeights& l = m.layers[size_t(L)];
    forEachToken(n, [&](int64_t t) { rmsnorm(xb + t * dim, x + t * dim, l.attnNorm.data(), dim, cf.eps); });
    matmulShared({{&l.wq, c.q.data()}, {&l.wk, c.k.data()}, {&l.wv, c.v.data()}}, xb, n);
    forEachToken(n, [&](int64_t t) {
      float* qt = c.q.data() + t * qDim;
      float* kt = c.k.data() + t * kvDim;
      float* vt = c.v.data() + t * kvDim;
      addBias(qt, l.bq);
      addBias(kt, l.bk);
      addBias(vt, l.bv);
      if (!l.qNorm.empty())
        for (int64_t h = 0; h < cf.nHeads; ++h)
          rmsnorm(qt + h * headDim, qt + h * headDim, l.qNorm.data(), headDim, cf.eps);
      if (!l.kNorm.empty())
        for (int64_t h = 0; h < cf.nKvHeads; ++h)
          rmsnorm(kt + h * headDim, kt + h * headDim, l.kNorm.data(), headDim, cf.eps);
      const float* st = ropeTable.data() + t * 2 * pairs;
      ropeRotate(qt, cf.nHeads, headDim, cf.ropeDim, cf.neox, st, st + pairs, pairs);
      ropeRotate(kt, cf.nKvHeads, headDim, cf.ropeDim, cf.neox, st, st + pairs, pairs);
      attnCacheStore(c.kCache.data(), c.vCache.data(), cf.nKvHeads, headDim, c.nCtx, L, p0 + t, kt, vt);
    });
    AttnJob job{
        c.q.data(), c.att.data(), c.kCache.data(), c.vCache.data(), cf.nHeads, cf.nKvHeads, headDim, c.nCtx, L, p0,
        n,          headsPerItem};
    parallelFor(attnItems(job), attnTask, &job, 1);
    matmul(l.wo, c.att.data(), xb2, n);
    forEachToken(n, [&](int64_t t) {
      addInto(x + t * dim, xb2 + t * dim, dim);
      rmsnorm(xb + t * dim, x + t * dim, l.ffnNorm.data(), dim, cf.eps);
    });
    float* hb = c.hb.data();
    float* hb2 = c.hb2.data();
    if (!gatedOneToken(l.wGate, l.wUp, xb, hb, hb2, n)) {
      matmulShared({{&l.wGate, hb}, {&l.wUp, hb2}}, xb, n);
      forEachToken(n, [&](int64_t t) { gateRow(hb + t * hidden, hb2 + t * hidden, hidden); });
    }
    matmul(l.wDown, hb, xb2, n);
    forEachToken(n, [&](int64_t t) { addInto(x + t * dim, xb2 + t * dim, dim); });
  }

  c.tokens.insert(c.tokens.end(), tokens, tokens + n);

  const int64_t vocab = cf.vocab;
  if (allLogits) {
    forEachToken(n, [&](int64_t t) { rmsnorm(xb + t * dim, x + t * dim, m.outputNorm.data(), dim, cf.eps); });
    const size_t from = out.size();
    out.resize(from + size_t(n * vocab));
    matmul(m.output, xb, out.data() + from, n);
    std::copy(out.end() - vocab, out.end(), c.logits.begin());
  } else {
    rmsnorm(xb, x + (n - 1) * dim, m.outputNorm.data(), dim, cf.eps);
    matmul(m.output, xb, c.logits.data(), 1);
  }
  c.finalHidden.resize(size_t(n * dim));
  forEachToken(
      n, [&](int64_t t) { rmsnorm(c.finalHidden.data() + t * dim, x + t * dim, m.outputNorm.data(), dim, cf.eps); });
}

}  // namespace

std::unique_lock<std::mutex> lockForwardPass() { return std::unique_lock<std::mutex>(forwardMutex); }

void setForwardThreads(int64_t n) {
  auto lock = lockForwardPass();
  setThreads(n);
}

void setInt8Path(bool enabled) { int8PathEnabled.store(enabled); }

InferenceContextRef newContext(const InferenceModelRef& m, int64_t nCtx, int64_t nBatch) {
  requireOpen(*m);
  const ModelConfig& cf = m->config;
  auto c = std::make_shared<InferenceContext>();
  c->model = m;
  c->nCtx = nCtx > 0 && nCtx < cf.context ? nCtx : cf.context;
  c->nBatch = std::max<int64_t>(nBatch, 1);
  // Every size in checked arithmetic before anything is allocated: a
  // model's trained context can ask for far more cache than the machine
  // has, and the allocation would then be killed, not refused.
  bool overflow = false;
  const int64_t qDim = fwdMul(cf.nHeads, cf.headDim, overflow);
  const int64_t kvDim = fwdMul(cf.nKvHeads, cf.headDim, overflow);
  // The cache holds whole blocks of positions (attention.h).
  const int64_t positions = fwdAdd(c->nCtx, kAttnBlock - 1, overflow) / kAttnBlock * kAttnBlock;
  const int64_t cache = fwdMul(fwdMul(cf.nLayers, positions, overflow), kvDim, overflow);
  const int64_t wide = std::max({qDim, cf.dim, cf.hidden, int64_t(1)});
  const int64_t batch = fwdMul(c->nBatch, wide, overflow);
  int64_t floats = fwdMul(cache, 2, overflow);
  floats = fwdAdd(floats, fwdMul(batch, 9, overflow), overflow);
  floats = fwdAdd(floats, cf.vocab, overflow);
  const int64_t bytes = fwdMul(floats, 4, overflow);
  const int64_t phys = physicalMemory();
  if (overflow || bytes > phys)
    throw ModelError("mémoire insuffisante pour le contexte : " +
                     (overflow ? std::string("taille hors limites") : std::to_string(bytes) + " octets demandés") +
                     " (" + std::to_string(c->nCtx) + " positions), " + std::to_string(phys) +
                     " octets de mémoire physique");
  c->kCache.assign(size_t(cache), 0.0f);
  c->vCache.assign(size_t(cache), 0.0f);
  const auto nb = size_t(c->nBatch);
  c->x.assign(nb * size_t(cf.dim), 0.0f);
  c->xb.assign(nb * size_t(std::max(qDim, cf.dim)), 0.0f);
  c->xb2.assign(nb * size_t(cf.dim), 0.0f);
  c->q.assign(nb * size_t(qDim), 0.0f);
  c->k.assign(nb * size_t(kvDim), 0.0f);
  c->v.assign(nb * size_t(kvDim), 0.0f);
  c->att.assign(nb * size_t(qDim), 0.0f);
  c->hb.assign(nb * size_t(cf.hidden), 0.0f);
  c->hb2.assign(nb * size_t(cf.hidden), 0.0f);
  c->logits.assign(size_t(cf.vocab), 0.0f);
  return c;
}

std::vector<float> eval(InferenceContext& c, const std::vector<int64_t>& tokens, bool allLogits) {
  const int64_t n = int64_t(tokens.size());
  requireOpen(*c.model);
  if (n == 0) return c.logits;
  if (int64_t(c.tokens.size()) + n > c.nCtx) throw ModelError("contexte plein (" + std::to_string(c.nCtx) + " tokens)");
  auto lock = lockForwardPass();
  // close takes the same lock: checked again now that it cannot unmap the
  // weights under this pass.
  requireOpen(*c.model);
  const auto start = std::chrono::steady_clock::now();
  std::vector<float> all;
  for (int64_t f = 0; f < n; f += c.nBatch)
    evalBatch(c, tokens.data() + f, std::min(f + c.nBatch, n) - f, allLogits, all);
  c.evalSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  c.evalTokens += n;
  // Returned by name so that the batch's logits are moved out, not copied
  // (65 MB for a window of 512 over a 32,000-token vocabulary).
  if (allLogits) return all;
  return c.logits;
}

std::vector<float> evalPrompt(InferenceContext& c, const std::vector<int64_t>& tokens) {
  requireOpen(*c.model);  // before the history is cut back
  const size_t shorter = std::min(tokens.size(), c.tokens.size());
  size_t i = 0;
  while (i < shorter && tokens[i] == c.tokens[i]) ++i;
  if (i > 0 && i == tokens.size()) --i;
  if (i < c.tokens.size()) truncate(c, int64_t(i));
  return eval(c, std::vector<int64_t>(tokens.begin() + int64_t(i), tokens.end()), false);
}

int64_t nPast(const InferenceContext& c) { return int64_t(c.tokens.size()); }

void truncate(InferenceContext& c, int64_t n) {
  if (n < int64_t(c.tokens.size())) c.tokens.resize(size_t(std::max<int64_t>(n, 0)));
}

void reset(InferenceContext& c) { c.tokens.clear(); }

double tokensPerSecond(const InferenceContext& c) {
  return c.evalSeconds > 0.0 ? double(c.evalTokens) / c.evalSeconds : 0.0;
}

int64_t memoryUsage(const InferenceContext& c) {
  const ModelConfig& cf = c.model->config;
  return 8 * cf.nLayers * c.nCtx * cf.nKvHeads * cf.headDim;
}

void ensureScratch(int64_t n) {
  const auto t = size_t(numThreads());
  if (scratchRows.size() < t) scratchRows.resize(t);
  for (auto& row : scratchRows)
    if (int64_t(row.size()) < n) row.resize(size_t(n));
}

void matmul(const QMat& w, const float* x, float* y, int64_t nTokens) { fwdMatmul(w, x, y, nTokens, false); }

namespace {

// Whether w's products of nTokens tokens take the int8 path.
bool onInt8Path(const QMat& w, int64_t nTokens) {
  const int b = actBlockLen(w.type);
  return int8PathEnabled.load() && b > 0 && w.cols % b == 0 && (nTokens < 5 || w.type != GgmlType::gtQ8_0);
}

// sharedAct from count values of x in blocks of b, unless the caller says x
// has not changed since the product that last quantised it.
void quantizeInput(const float* x, int64_t count, int b, bool sameInput) {
  const ActSource src{x, count, b};
  if (!(sameInput && src == sharedActSource)) {
    quantizeAct(x, src.count, b, sharedAct);
    sharedTilesValid = false;
  }
  sharedActSource = src;
}

void applyLora(const QMat& w, const float* x, float* y, int64_t nTokens) {
  const LoraAdapter* a = w.lora.get();
  if (a == nullptr) return;
  // First every token's A x, then B (A x) row by row. Both run on the
  // pool: on the calling thread alone the correction would cost an
  // 8-thread generation a third of its speed. Each value is still one
  // call's fixed-order sum, so the result is the same on any thread count.
  std::vector<float> ax(size_t(nTokens * a->rank));
  LoraJob job{a, x, y, ax.data(), w.rows, w.cols, nTokens};
  parallelFor(nTokens * a->rank, loraATask, &job, 1);
  parallelFor(w.rows, loraBTask, &job, 64);
}

void fwdMatmul(const QMat& w, const float* x, float* y, int64_t nTokens, bool sameInput) {
  if (nTokens <= 0 || w.rows <= 0) return;
  const int b = actBlockLen(w.type);
  const bool int8 = onInt8Path(w, nTokens);
  ensureScratch(int8 || w.type == GgmlType::gtF32 ? w.cols : w.cols * kDecodedRows);
  if (int8 && nTokens == 1) {
    quantizeInput(x, w.cols, b, sameInput);
    const Product part{&w, y};
    runOneToken(&part, 1);
    applyLora(w, x, y, nTokens);
    return;
  }
  // Every int8 batch of several tokens goes through dotTilesAct, which
  // takes the per-token loop where the level has no tile kernel; rows
  // interleaved eight by eight have their own loop, but for batches that
  // the level's tile kernels take.
  const bool tiles = int8 && nTokens > 1 && (!w.interleaved8 || tileKernelFor(w.type));
  const bool groups8 = int8 && w.interleaved8 && !tiles;
  if (int8) {
    quantizeInput(x, nTokens * w.cols, b, sameInput);
  } else {
    // The chain of products of one input starts again from here.
    sharedActSource = ActSource{};
    sharedTilesValid = false;
  }
  if (tiles && !(sharedTilesValid && sharedTiles.type == w.type && sharedTiles.nTokens == nTokens &&
                 sharedTiles.n == w.cols && sharedTiles.packed == tileKernelFor(w.type))) {
    const int64_t nt = prepareTileAct(w.type, sharedAct, nTokens, w.cols, sharedTiles);
    parallelFor(nt, packTilesTask, nullptr, 1);
    sharedTilesValid = true;
  }
  // F32 rows are used in place whatever the batch; other rows are decoded
  // once into the worker's scratch row and serve every token.
  // A batch off the int8 path is split into even slices (RowSlices).
  const bool decoded = !int8 && nTokens > 1 && w.type != GgmlType::gtF32;
  MatmulJob job{&w, x, y, nTokens, tiles, decoded, groups8, decoded ? RowSlices(w.rows, numThreads()) : RowSlices()};
  if (groups8)
    parallelFor((w.rows + 7) / 8, matmulTask, &job, 1);
  else if (tiles)
    parallelFor((w.rows + kTileRows - 1) / kTileRows, matmulTask, &job, 1);
  else if (decoded)
    parallelFor(job.slices.count, matmulTask, &job, 1);
  else
    parallelFor(w.rows, matmulTask, &job, 8);
  applyLora(w, x, y, nTokens);
}

}  // namespace

void matmulShared(std::initializer_list<Product> products, const float* x, int64_t nTokens) {
  if (nTokens <= 0 || products.size() == 0) return;
  const QMat& first = *products.begin()->w;
  bool oneJob = nTokens == 1 && products.size() <= size_t(kMaxShared);
  for (const Product& p : products)
    oneJob =
        oneJob && onInt8Path(*p.w, 1) && p.w->cols == first.cols && actBlockLen(p.w->type) == actBlockLen(first.type);
  if (!oneJob) {
    bool sameInput = false;
    for (const Product& p : products) {
      fwdMatmul(*p.w, x, p.y, nTokens, sameInput);
      sameInput = true;
    }
    return;
  }
  ensureScratch(first.cols);
  quantizeInput(x, first.cols, actBlockLen(first.type), false);
  runOneToken(products.begin(), int(products.size()));
  for (const Product& p : products) applyLora(*p.w, x, p.y, 1);
}

namespace {

// The gated job (GatedJob) when one token's two products can share it: both
// on the int8 path over the same input, the same rows, and no adapter (its
// correction must come before the gate). False when they cannot.
bool gatedOneToken(const QMat& gate, const QMat& up, const float* x, float* h, float* u, int64_t nTokens) {
  if (nTokens != 1 || gate.lora || up.lora || gate.rows != up.rows || gate.cols != up.cols || gate.rows <= 0 ||
      !onInt8Path(gate, 1) || !onInt8Path(up, 1) || actBlockLen(gate.type) != actBlockLen(up.type))
    return false;
  ensureScratch(gate.cols);
  quantizeInput(x, gate.cols, actBlockLen(gate.type), false);
  GatedJob job{&gate, &up, h, u};
  parallelFor((gate.rows + kUnitRows - 1) / kUnitRows, gatedTask, &job, 1);
  return true;
}

}  // namespace

void rmsnorm(float* out, const float* x, const float* weight, int64_t n, double eps) {
  if (n <= 0) return;
  double sum = 0.0;
  for (int64_t i = 0; i < n; ++i) sum += double(x[i]) * double(x[i]);
  const auto scale = float(1.0 / std::sqrt(eps + sum / double(n)));
  for (int64_t i = 0; i < n; ++i) out[i] = (x[i] * scale) * weight[i];
}

void rope(float* x, int64_t nHeads, int64_t headDim, int64_t ropeDim, int64_t pos, bool neox,
          const std::vector<float>& freqs) {
  const int64_t pairs = ropePairs(ropeDim, freqs);
  if (pairs < 1) return;
  std::vector<float> sines(static_cast<size_t>(pairs)), cosines(static_cast<size_t>(pairs));
  ropeAngles(sines.data(), cosines.data(), pairs, pos, freqs);
  ropeRotate(x, nHeads, headDim, ropeDim, neox, sines.data(), cosines.data(), pairs);
}

}  // namespace varno::llm
