// The forward pass. Work is spread over the pool as matrix rows (one
// token's products and the steps between them in the jobs of
// token_jobs.h; batches in row groups or slices) and attention items (a
// token and heads sharing a key/value head, attention.h); every worker
// writes only its own outputs and uses only its own scratch row.
#include "llm/model/forward.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "llm/model/attention.h"
#include "llm/model/layer_steps.h"
#include "llm/model/lora.h"
#include "llm/model/pass_state.h"
#include "llm/model/token_jobs.h"
#include "llm/parallel/pool.h"
#include "llm/quant/f32_tiles.h"
#include "llm/quant/kernels.h"
#include "llm/quant/kernels_tiles.h"

namespace varno::llm {

namespace {

// Process-wide, released at exit; see the invariants in forward.h.
std::mutex forwardMutex;
// Rows of a matrix off the int8 path decoded at a time into a worker's
// scratch: enough for the float tiles to keep a group of tokens in cache
// over many rows, few enough that the rows stay in the core's own cache.
constexpr int64_t kDecodedRows = 24;

// The rotation angles of the batch in evaluation (evalBatch).
std::vector<float> ropeTable;

void fwdMatmul(const QMat& w, const float* x, float* y, int64_t nTokens, bool sameInput);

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
    // A batch (one token takes oneTokenTask): the rows in chunks that stay
    // in the cache, several tokens per pass over each group.
    const int64_t r0 = lo * 8, r1 = std::min(hi * 8, rows);
    dotRowsX8Batch(w.type, w.data + w.rowBytes * r0, w.rowBytes, r1 - r0, sharedAct, j.nTokens, cols, j.y + r0, rows);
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
  float* scratch = scratchRow(worker);
  thread_local std::vector<uint8_t> plainRow;
  if (w.interleaved8 && plainRow.size() < size_t(w.rowBytes)) plainRow.resize(size_t(w.rowBytes));
  const int64_t first = j.decoded ? j.slices.begin(lo) : lo, last = j.decoded ? j.slices.begin(hi) : hi;
  for (int64_t r0 = first; r0 < last; r0 += kDecodedRows) {
    const int64_t n = std::min(kDecodedRows, last - r0);
    for (int64_t r = 0; r < n; ++r) dequantRow(w.type, qmatRow(w, r0 + r, plainRow.data()), scratch + r * cols, cols);
    dotF32Tiles(scratch, cols, n, j.x, cols, j.nTokens, cols, j.y + r0, rows);
  }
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
  attnRun(*static_cast<const AttnJob*>(ctx), lo, hi, scratchRow(worker));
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
  const int64_t qDim = cf.nHeads * headDim;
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
  // squares(x) of a single token, when a one-token layer has taken it.
  bool haveSquares = false;
  double xSquares = 0.0;
  const auto norm = [&](float* out, const std::vector<float>& weight) {
    if (haveSquares)
      rmsnormWithSum(out, x, weight.data(), dim, cf.eps, xSquares);
    else
      forEachToken(n, [&](int64_t t) { rmsnorm(out + t * dim, x + t * dim, weight.data(), dim, cf.eps); });
  };
  // A one-token layer left the next layer's normed input in xb, and its
  // int8 input in sharedAct.
  bool xbReady = false;
  const auto fits = [&](int64_t L) { return n == 1 && L < cf.nLayers && oneTokenLayerFits(m.layers[size_t(L)], cf); };
  bool fused = fits(0);  // layer L takes the one-token jobs
  for (int64_t L = 0; L < cf.nLayers; ++L) {
    const LayerWeights& l = m.layers[size_t(L)];
    const HeadSteps steps{&c, &l, L, p0, pairs, ropeTable.data()};
    AttnJob job{
        c.q.data(), c.att.data(), c.kCache.data(), c.vCache.data(), cf.nHeads, cf.nKvHeads, headDim, c.nCtx, L, p0,
        n,          headsPerItem};
    const bool fusedNow = fused;
    fused = fits(L + 1);
    if (fusedNow) {
      if (!xbReady) norm(xb, l.attnNorm);
      xSquares = oneTokenLayer(c, steps, job, xbReady, fused ? &m.layers[size_t(L + 1)] : nullptr);
      haveSquares = true;
      xbReady = fused;
      continue;
    }
    norm(xb, l.attnNorm);
    matmulShared({{&l.wq, c.q.data()}, {&l.wk, c.k.data()}, {&l.wv, c.v.data()}}, xb, n);
    forEachToken(n, [&](int64_t t) { headSteps(steps, t, 0, cf.nHeads, 0, cf.nKvHeads); });
    parallelFor(attnItems(job), attnTask, &job, 1);
    matmul(l.wo, c.att.data(), xb2, n);
    haveSquares = false;
    forEachToken(n, [&](int64_t t) {
      addInto(x + t * dim, xb2 + t * dim, dim);
      rmsnorm(xb + t * dim, x + t * dim, l.ffnNorm.data(), dim, cf.eps);
    });
    float* hb = c.hb.data();
    float* hb2 = c.hb2.data();
    matmulShared({{&l.wGate, hb}, {&l.wUp, hb2}}, xb, n);
    forEachToken(n, [&](int64_t t) { gateRow(hb + t * hidden, hb2 + t * hidden, hidden); });
    matmul(l.wDown, hb, xb2, n);
    forEachToken(n, [&](int64_t t) { addInto(x + t * dim, xb2 + t * dim, dim); });
  }

  c.tokens.insert(c.tokens.end(), tokens, tokens + n);

  const int64_t vocab = cf.vocab;
  if (allLogits) {
    norm(xb, m.outputNorm);
    const size_t from = out.size();
    out.resize(from + size_t(n * vocab));
    matmul(m.output, xb, out.data() + from, n);
    std::copy(out.end() - vocab, out.end(), c.logits.begin());
  } else {
    if (haveSquares)
      rmsnormWithSum(xb, x, m.outputNorm.data(), dim, cf.eps, xSquares);
    else
      rmsnorm(xb, x + (n - 1) * dim, m.outputNorm.data(), dim, cf.eps);
    matmul(m.output, xb, c.logits.data(), 1);
  }
  c.finalHidden.resize(size_t(n * dim));
  norm(c.finalHidden.data(), m.outputNorm);
}

}  // namespace

std::unique_lock<std::mutex> lockForwardPass() { return std::unique_lock<std::mutex>(forwardMutex); }

void setForwardThreads(int64_t n) {
  auto lock = lockForwardPass();
  setThreads(n);
}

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

void matmul(const QMat& w, const float* x, float* y, int64_t nTokens) { fwdMatmul(w, x, y, nTokens, false); }

namespace {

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
    forgetInput();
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

}  // namespace varno::llm
