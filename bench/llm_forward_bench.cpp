// Generation and prompt speed of the forward pass on a 1.1B llama-shaped
// model with random weights (2048 dims, 22 layers, 32/4 heads, FFN 5632,
// 32,000 tokens), and the memory bandwidth of a triad on the same pool,
// which gives each cell's roof (bandwidth / weight bytes per token).
//
//   llm_forward_bench write MODEL TYPE       TYPE: q4_0, q8_0 or q4_k (Q4_K with Q6_K output and down);
//                                            tiny: a Q4_0 model of 128 dims, 2 layers, 4/2 heads,
//                                            FFN 352, 1,000 tokens, whose jobs are all short
//   llm_forward_bench gen MODEL THREADS [N]  128 greedy tokens, median of 5 (or N tokens once): tok/s
//                                            (KBVARNO_BENCH_CPU set: per second of the calling thread's
//                                            CPU time, steadier at 1 thread on a loaded machine)
//   llm_forward_bench share MODEL THREADS [ROUNDS]  generation's share of the read bandwidth: rounds
//                                            (40) of llm_read_bench's read pass, then eight tokens, in one
//                                            process: "engine GB/s read GB/s share %"
//   llm_forward_bench prompt MODEL THREADS   512-token prompt, median of 3: tok/s
//   llm_forward_bench load MODEL [THREADS]   seconds to load the model (file pages cached)
//   llm_forward_bench level                  the kernels' instruction level: avx512, avx2 or scalaire
//   llm_forward_bench triad THREADS          GB/s
//   llm_forward_bench bytes MODEL            weight bytes read per generated token
//   llm_forward_bench lora MODEL ADAPTER     writes a rank-16 F32 adapter of every block's seven matrices
//   llm_forward_bench genlora MODEL THREADS ADAPTER [N]   gen with the adapter applied: tok/s
//   llm_forward_bench perplexity MODEL THREADS TEXT   perplexity of the text file, nCtx 512:
//                                            "seconds value evaluated" (the tokens its windows evaluate)
//   llm_forward_bench text MODEL TOKENS TEXT  writes random French words that the model's tokenizer
//                                            encodes (BOS included) into TOKENS tokens or one word more
//   llm_forward_bench kernels [ROWS]         one thread, CPU time: weight GB/s of the int8 matrix-vector
//                                            kernels, one row at a time, dotRowsAct as one token takes
//                                            it (rows streamed) and as a batch's later tokens take it
//                                            (rows in cache: sixteen at a time with AVX-512), and the rows
//                                            laid out eight by eight where the type has that layout, per
//                                            type (a loaded machine skews wall time far more than CPU time)
//   llm_forward_bench tiles [TOKENS]         one thread, CPU time: weight GB/s of a batch of TOKENS (32)
//                                            tokens through the tile kernels against the per-token loop
//   llm_forward_bench attention              one thread, CPU time: the 1.1B model's attention (32/4 heads
//                                            of 64) per layer, a dotF32 call per position against the
//                                            kernels in force, for a prompt's 74 tokens after 150 and 1,300
//                                            positions and for one token after 1,300: "ms ms ratio" per line
//
// Each result is printed alone on the last line, for bench/llm.sh.
#include <algorithm>
#include <cmath>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/memory.h"
#include "base/random.h"
#include "bench/llm_bench_vocab.h"
#include "bench/read_pass.h"
#include "llm/gguf/writer.h"
#include "llm/model/attention.h"
#include "llm/model/embeddings.h"
#include "llm/model/forward.h"
#include "llm/model/lora.h"
#include "llm/parallel/pool.h"
#include "llm/quant/kernels.h"
#include "llm/quant/kernels_tiles.h"
#include "llm/quant/quantize.h"
#include "llm/sampler.h"
#include "llm/tokenizer/encode.h"

using namespace varno::llm;

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void writeModel(const std::string& path, const std::string& kind) {
  const bool tiny = kind == "tiny";
  const int64_t dim = tiny ? 128 : 2048, hidden = tiny ? 352 : 5632, layers = tiny ? 2 : 22;
  const int64_t heads = tiny ? 4 : 32, kv = tiny ? 2 : 4, vocab = tiny ? 1000 : 32000;
  const int64_t headDim = dim / heads, kvDim = kv * headDim;
  const GgmlType main = kind == "q8_0" ? GgmlType::gtQ8_0 : kind == "q4_k" ? GgmlType::gtQ4_K : GgmlType::gtQ4_0;
  const GgmlType big = kind == "q4_k" ? GgmlType::gtQ6_K : main;
  auto w = newGgufWriter();
  setKV(*w, "general.architecture", gStr("llama"));
  setKV(*w, "llama.embedding_length", gU32(dim));
  setKV(*w, "llama.feed_forward_length", gU32(hidden));
  setKV(*w, "llama.block_count", gU32(layers));
  setKV(*w, "llama.attention.head_count", gU32(heads));
  setKV(*w, "llama.attention.head_count_kv", gU32(kv));
  setKV(*w, "llama.context_length", gU32(2048));
  bench::writeBenchHyper(*w);
  bench::writeBenchVocab(*w, vocab);
  varno::RandomState r = varno::RandomState::seeded(1);
  // One random row block reused: the speed does not depend on the values.
  std::vector<float> pool(size_t(1) << 20);
  for (float& v : pool) v = float((r.uniform() - 0.5) * 0.05);
  auto mat = [&](const std::string& name, int64_t rows, int64_t cols, GgmlType t) {
    std::vector<float> x(size_t(rows * cols));
    for (size_t i = 0; i < x.size(); ++i) x[i] = pool[(i * 7919) & (pool.size() - 1)];
    addTensor(*w, name, {cols, rows}, t, quantize(t, x));
  };
  auto norm = [&](const std::string& name) {
    addTensorF32(*w, name, {dim}, std::vector<float>(size_t(dim), 1.0f), GgmlType::gtF32);
  };
  mat("token_embd.weight", vocab, dim, main);
  mat("output.weight", vocab, dim, big);
  norm("output_norm.weight");
  for (int64_t l = 0; l < layers; ++l) {
    const std::string p = "blk." + std::to_string(l) + ".";
    norm(p + "attn_norm.weight");
    norm(p + "ffn_norm.weight");
    mat(p + "attn_q.weight", dim, dim, main);
    mat(p + "attn_k.weight", kvDim, dim, main);
    mat(p + "attn_v.weight", kvDim, dim, main);
    mat(p + "attn_output.weight", dim, dim, main);
    mat(p + "ffn_gate.weight", hidden, dim, main);
    mat(p + "ffn_up.weight", hidden, dim, main);
    mat(p + "ffn_down.weight", dim, hidden, big);
  }
  write(*w, path);
}

double cpuNow();
double weightBytes(const InferenceModelRef& m);

// With KBVARNO_BENCH_CPU set, the calling thread's CPU time stands for the
// wall time: on one thread, a steadier figure on a loaded machine.
double generate(const InferenceModelRef& m, int tokens, int reps) {
  const bool cpu = std::getenv("KBVARNO_BENCH_CPU") != nullptr;
  std::vector<double> runs;
  for (int rep = 0; rep < reps; ++rep) {
    auto c = newContext(m, 256, 1);
    std::vector<float> logits = eval(*c, {1}, false);
    const double t0 = cpu ? cpuNow() : now();
    for (int i = 0; i < tokens; ++i) {
      const int64_t next = argmax(logits);  // the greedy pick of a program's generation
      logits = eval(*c, {next}, false);
    }
    runs.push_back(double(tokens) / ((cpu ? cpuNow() : now()) - t0));
  }
  return median(runs);
}

// Generation's share of the machine's read bandwidth, with both measured
// in turn in one process: each round runs llm_read_bench's read pass over
// a 1 GiB buffer, then eight timed tokens; the host's load, which moves
// from one second to the next on a shared machine, falls on both sides
// alike. The pool is stopped during the read pass so that no worker of
// it shares a processor with the pass, and the first token after its
// restart is left untimed. Prints "engine GB/s read GB/s share %" (medians
// over the rounds; the share is the median of the rounds' shares), then
// the share alone.
void share(const InferenceModelRef& m, int64_t threads, int rounds) {
  constexpr size_t kBuffer = size_t(1) << 30;
  constexpr int kTimed = 8;
  const std::vector<int> cpus = varno::bench::allowedCpus();
  uint8_t* buf = cpus.empty() ? nullptr : varno::bench::newReadBuffer(kBuffer);
  if (buf == nullptr) return;
  const double bytes = weightBytes(m);
  uint64_t sink = 0;
  std::vector<double> engine, read, shares;
  auto c = newContext(m, 256, 1);
  std::vector<float> logits = eval(*c, {1}, false);
  for (int r = 0; r < rounds; ++r) {
    setThreads(1);
    const double bw = varno::bench::readPass(buf, kBuffer, int(threads), cpus, sink, r);
    setThreads(threads);
    // Positions within the first 130, as gen's 128 tokens take them.
    if (int64_t(c->tokens.size()) + kTimed + 1 > 130) {
      c = newContext(m, 256, 1);
      logits = eval(*c, {1}, false);
    }
    logits = eval(*c, {argmax(logits)}, false);
    const double t0 = now();
    for (int i = 0; i < kTimed; ++i) logits = eval(*c, {argmax(logits)}, false);
    const double gbs = bytes * kTimed / (now() - t0) / 1e9;
    engine.push_back(gbs);
    read.push_back(bw);
    shares.push_back(100.0 * gbs / bw);
  }
  std::free(buf);
  std::printf("%.2f Go/s %.2f Go/s %.1f %%\n", median(engine), median(read), median(shares));
  std::printf("%.1f\n", sink == 42 ? 0.0 : median(shares));
}

double prompt(const InferenceModelRef& m) {
  std::vector<int64_t> toks(512);
  for (size_t i = 0; i < toks.size(); ++i) toks[i] = int64_t(i * 37 % 32000);
  std::vector<double> runs;
  for (int rep = 0; rep < 3; ++rep) {
    auto c = newContext(m, 512, 512);
    const double t0 = now();
    eval(*c, toks, false);
    runs.push_back(512.0 / (now() - t0));
  }
  return median(runs);
}

void writeAdapter(const std::string& modelPath, const std::string& path) {
  InferenceModelRef m = loadModel(modelPath, 1, false);
  const int64_t rank = 16;
  auto w = newGgufWriter();
  // The reference engine takes an adapter only for the architecture it
  // names.
  setKV(*w, "general.architecture", gStr("llama"));
  setKV(*w, "general.type", gStr("adapter"));
  setKV(*w, "adapter.type", gStr("lora"));
  setKV(*w, "adapter.lora.alpha", gF32(32.0));
  varno::RandomState r = varno::RandomState::seeded(2);
  auto random = [&](int64_t n) {
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v) x = float((r.uniform() - 0.5) * 0.02);
    return v;
  };
  for (const LayerWeights& l : m->layers)
    for (const QMat* q : {&l.wq, &l.wk, &l.wv, &l.wo, &l.wGate, &l.wUp, &l.wDown}) {
      addTensorF32(*w, q->name + ".lora_a", {q->cols, rank}, random(rank * q->cols), GgmlType::gtF32);
      addTensorF32(*w, q->name + ".lora_b", {rank, q->rows}, random(q->rows * rank), GgmlType::gtF32);
    }
  write(*w, path);
}

// Seconds and value of the perplexity of the text in the file at path.
void timePerplexity(const InferenceModelRef& m, const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  constexpr int64_t nCtx = 512;
  const double t0 = now();
  const double ppl = perplexity(m, text, nCtx);
  const double seconds = now() - t0;
  // Windows of nCtx that overlap by one token cover the n tokens: each
  // window after the first evaluates its first token again.
  const auto n = int64_t(encode(*m->tokenizer, text, true, false).size());
  const int64_t windows = n > 1 ? (n - 2) / (nCtx - 1) + 1 : 0;
  std::printf("%.3f %.4f %lld\n", seconds, ppl, static_cast<long long>(windows > 0 ? n + windows - 1 : 0));
}

// Random words until the text encodes into at least n tokens, as the
// perplexity encodes it; the file gets the text.
void writeText(const InferenceModelRef& m, int64_t n, const std::string& path) {
  static const char* const words[] = {"le", "chat",  "dort",  "sur",    "un",   "tapis",  "rouge", "et",
                                      "la", "pluie", "tombe", "encore", "dans", "jardin", "vert"};
  varno::RandomState r = varno::RandomState::seeded(3);
  std::string text;
  while (int64_t(encode(*m->tokenizer, text, true, false).size()) < n) {
    if (!text.empty()) text += ' ';
    text += words[r.intUpTo(int64_t(std::size(words)) - 1)];
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "écriture impossible : %s\n", path.c_str());
    std::exit(1);
  }
}

struct Triad {
  float *a, *b, *c;
};

void triadTask(void* ctx, int64_t lo, int64_t hi, int64_t) {
  auto& t = *static_cast<Triad*>(ctx);
  for (int64_t i = lo; i < hi; ++i) t.a[i] = t.b[i] + 3.0f * t.c[i];
}

double triad() {
  const int64_t n = int64_t(1) << 25;  // 128 MB per array
  std::vector<float> a(static_cast<size_t>(n)), b(static_cast<size_t>(n), 1.0f), c(static_cast<size_t>(n), 2.0f);
  Triad t{a.data(), b.data(), c.data()};
  std::vector<double> runs;
  for (int rep = 0; rep < 7; ++rep) {
    const double t0 = now();
    parallelFor(n, triadTask, &t, 1 << 16);
    runs.push_back(3.0 * 4.0 * double(n) / (now() - t0) / 1e9);
  }
  return median(runs);
}

double weightBytes(const InferenceModelRef& m) {
  double total = double(m->output.rowBytes * m->output.rows);
  for (const LayerWeights& l : m->layers)
    for (const QMat* q : {&l.wq, &l.wk, &l.wv, &l.wo, &l.wGate, &l.wUp, &l.wDown})
      total += double(q->rowBytes * q->rows);
  return total;
}

double cpuNow() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// Matrices of 2048 columns, eight of them in turn so that the weights come
// from memory as in a forward pass; each line gives one row at a time
// (dotRowAct) and eight (dotRowsAct), and for the types generation lays
// out eight rows by eight, that layout (dotRowsX8), medians of alternating
// passes.
void kernelSpeeds(int64_t rows) {
  const int64_t cols = 2048, nMats = 8;
  varno::RandomState r = varno::RandomState::seeded(4);
  std::vector<float> x(static_cast<size_t>(cols));
  for (float& v : x) v = float(r.uniform() - 0.5);
  std::vector<float> src(static_cast<size_t>(rows * cols));
  for (float& v : src) v = float((r.uniform() - 0.5) * 0.05);
  std::vector<float> y(static_cast<size_t>(rows));
  for (GgmlType t : {GgmlType::gtQ4_0, GgmlType::gtQ8_0, GgmlType::gtQ4_K, GgmlType::gtQ6_K}) {
    const std::vector<uint8_t> one = quantize(t, src);
    std::vector<std::vector<uint8_t>> mats(static_cast<size_t>(nMats), one);
    const int64_t rb = rowBytes(t, cols);
    const bool x8 = interleavableX8(t);
    std::vector<std::vector<uint8_t>> laid;
    if (x8) {
      laid.assign(static_cast<size_t>(nMats), one);
      for (auto& m : laid) interleaveRowsX8(t, m.data(), rb, rows);
    }
    QuantAct q;
    quantizeAct(x.data(), cols, actBlockLen(t), q);
    std::vector<double> speeds[4];
    for (int rep = 0; rep < 9; ++rep) {
      for (int mode = 0; mode < (x8 ? 4 : 3); ++mode) {
        const double t0 = cpuNow();
        for (size_t k = 0; k < mats.size(); ++k) {
          const auto& m = mats[k];
          if (mode == 0) {
            for (int64_t i = 0; i < rows; ++i) y[size_t(i)] = dotRowAct(t, m.data() + i * rb, q, 0, cols);
          } else if (mode == 3) {
            dotRowsX8(t, laid[k].data(), rb, rows, q, 0, cols, y.data());
          } else {
            dotRowsAct(t, m.data(), rb, rows, q, 0, cols, y.data(), mode == 2);
          }
        }
        speeds[mode].push_back(double(nMats * rows * rb) / (cpuNow() - t0) / 1e9);
      }
    }
    std::printf("%s : une ligne %.1f Go/s, lignes lues %.1f Go/s, lignes en cache %.1f Go/s", ggmlTypeName(t).c_str(),
                median(speeds[0]), median(speeds[1]), median(speeds[2]));
    if (x8) std::printf(", huit lignes entrelacées %.1f Go/s", median(speeds[3]));
    std::printf("\n");
  }
}

// The batched product of one 2048-column matrix of 5632 rows with a batch
// of tokens: the tile kernels against the per-token loop (a TileAct left
// unpacked), medians of alternating passes. Q8_0 takes at most 4 tokens,
// as in a forward pass.
void tileSpeeds(int64_t tokens) {
  const int64_t cols = 2048, rows = 5632;
  varno::RandomState r = varno::RandomState::seeded(6);
  std::vector<float> src(static_cast<size_t>(rows * cols));
  for (float& v : src) v = float((r.uniform() - 0.5) * 0.05);
  for (GgmlType t : {GgmlType::gtQ4_0, GgmlType::gtQ8_0, GgmlType::gtQ4_K, GgmlType::gtQ6_K}) {
    const int64_t nTok = t == GgmlType::gtQ8_0 ? std::min<int64_t>(tokens, 4) : tokens;
    std::vector<float> x(static_cast<size_t>(nTok * cols));
    for (float& v : x) v = float(r.uniform() - 0.5);
    const std::vector<uint8_t> mat = quantize(t, src);
    QuantAct q;
    quantizeAct(x.data(), nTok * cols, actBlockLen(t), q);
    TileAct packed, perToken;
    packTileAct(q, packed, 0, prepareTileAct(t, q, nTok, cols, packed));
    prepareTileAct(t, q, nTok, cols, perToken);
    perToken.packed = false;
    std::vector<float> y(static_cast<size_t>(nTok * rows));
    std::vector<double> tiled, loop;
    for (int rep = 0; rep < 7; ++rep)
      for (int mode = 0; mode < 2; ++mode) {
        const double t0 = cpuNow();
        dotTilesAct(t, mat.data(), rowBytes(t, cols), rows, q, mode == 0 ? packed : perToken, y.data(), rows);
        (mode == 0 ? tiled : loop).push_back(double(mat.size()) / (cpuNow() - t0) / 1e9);
      }
    std::printf("%s, %lld tokens : tuiles %.1f Go/s, un token à la fois %.1f Go/s, rapport %.2f\n",
                ggmlTypeName(t).c_str(), static_cast<long long>(nTok), median(tiled), median(loop),
                median(tiled) / median(loop));
  }
}

// The attention of one layer as a loop of one dotF32 call per cached
// position, exp, and a scalar weighted sum per (token, head): the shape of
// the work before the kernels took it over. The job's caches hold the keys
// and values position by position (kvDim each), as the projections give
// them.
void attentionPerQuery(const AttnJob& j, float* score) {
  const int64_t hd = j.headDim, qDim = j.nHeads * hd, group = j.nHeads / j.nKvHeads;
  const float scale = 1.0f / std::sqrt(float(hd));
  for (int64_t t = 0; t < j.nTokens; ++t)
    for (int64_t h = 0; h < j.nHeads; ++h) {
      const int64_t pos = j.p0 + t, g = h / group;
      const float* query = j.q + t * qDim + h * hd;
      auto at = [&](const float* rows, int64_t p) { return rows + (p * j.nKvHeads + g) * hd; };
      float maxScore = -INFINITY;
      for (int64_t p = 0; p <= pos; ++p) {
        score[p] = dotF32(query, at(j.kCache, p), hd) * scale;
        if (score[p] > maxScore) maxScore = score[p];
      }
      float sum = 0.0f;
      for (int64_t p = 0; p <= pos; ++p) {
        score[p] = std::exp(score[p] - maxScore);
        sum += score[p];
      }
      float* out = j.att + t * qDim + h * hd;
      std::fill(out, out + hd, 0.0f);
      const float inv = 1.0f / sum;
      for (int64_t p = 0; p <= pos; ++p) {
        const float w = score[p] * inv;
        const float* v = at(j.vCache, p);
        for (int64_t d = 0; d < hd; ++d) out[d] += v[d] * w;
      }
    }
}

void attentionSpeeds() {
  const int64_t nHeads = 32, nKvHeads = 4, hd = 64, nCtx = 2048, kvDim = nKvHeads * hd;
  std::vector<float> k(size_t(nCtx * kvDim)), v(k.size()), q(size_t(74 * nHeads * hd)), att(q.size());
  varno::RandomState r = varno::RandomState::seeded(5);
  for (float& x : k) x = float(r.uniform() * 2.0 - 1.0);
  for (float& x : v) x = float(r.uniform() * 2.0 - 1.0);
  for (float& x : q) x = float(r.uniform() * 2.0 - 1.0);
  std::vector<float> kCache(size_t(attnCacheFloats(1, nKvHeads, hd, nCtx))), vCache(kCache.size());
  for (int64_t p = 0; p < nCtx; ++p)
    attnCacheStore(kCache.data(), vCache.data(), nKvHeads, hd, nCtx, 0, p, k.data() + p * kvDim, v.data() + p * kvDim);
  std::vector<float> scratch(size_t(attnScratchFloats(nHeads / nKvHeads, nCtx, hd)));
  struct Shape {
    int64_t p0, n;
  };
  for (Shape s : {Shape{150, 74}, Shape{1300, 74}, Shape{1300, 1}}) {
    AttnJob rows{q.data(), att.data(), k.data(), v.data(), nHeads, nKvHeads, hd, nCtx, 0, s.p0, s.n, 0};
    AttnJob j{q.data(), att.data(), kCache.data(), vCache.data(), nHeads, nKvHeads, hd, nCtx, 0, s.p0, s.n, 0};
    j.headsPerItem = attnHeadsPerItem(nHeads, nKvHeads, s.n, 1);
    std::vector<double> before, after;
    const int reps = s.n == 1 ? 200 : 3;
    // Interleaved, so that a busy spell slows both alike.
    for (int round = 0; round < 7; ++round) {
      double t0 = cpuNow();
      for (int i = 0; i < reps; ++i) attentionPerQuery(rows, scratch.data());
      before.push_back((cpuNow() - t0) / reps * 1e3);
      t0 = cpuNow();
      for (int i = 0; i < reps; ++i) attnRun(j, 0, attnItems(j), scratch.data());
      after.push_back((cpuNow() - t0) / reps * 1e3);
    }
    const double b = median(before), a = median(after);
    std::printf("%lld tokens after %lld: %.3f ms %.3f ms %.2f\n", (long long)s.n, (long long)s.p0, b, a, b / a);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || (argc < 3 && std::string(argv[1]) != "kernels" && std::string(argv[1]) != "tiles" &&
                   std::string(argv[1]) != "attention" && std::string(argv[1]) != "level")) {
    std::fprintf(stderr, "usage: see the head of llm_forward_bench.cpp\n");
    return 2;
  }
  // The heap as kbvarno sets it up: a program's generation takes its
  // buffers (contexts, caches, each token's logits) from it.
  varno::useHugePageHeap();
  const std::string cmd = argv[1];
  if (cmd == "write" && argc == 4) {
    writeModel(argv[2], argv[3]);
    return 0;
  }
  if (cmd == "lora" && argc == 4) {
    writeAdapter(argv[2], argv[3]);
    return 0;
  }
  if (cmd == "tiles") {
    tileSpeeds(argc > 2 ? std::atoll(argv[2]) : 32);
    return 0;
  }
  if (cmd == "kernels") {
    kernelSpeeds(argc > 2 ? std::atoll(argv[2]) : 5632);
    return 0;
  }
  if (cmd == "attention") {
    attentionSpeeds();
    return 0;
  }
  if (cmd == "level") {
    // The kernels' instruction level in force: what a figure was measured on.
    const KernelLevel l = kernelLevel();
    std::printf("%s\n", l == KernelLevel::klAvx512 ? "avx512" : l == KernelLevel::klAvx2 ? "avx2" : "scalaire");
    return 0;
  }
  if (cmd == "triad") {
    setThreads(std::atoll(argv[2]));
    std::printf("%.2f\n", triad());
    return 0;
  }
  if (cmd == "text" && argc == 5) {
    writeText(loadModel(argv[2], 1, false), std::atoll(argv[3]), argv[4]);
    return 0;
  }
  if (cmd == "load" && argc >= 3) {
    // Loading's wall time, a whole process per figure so the file's pages
    // are in the page cache but the model's memory is new, as for a user.
    const int64_t t = argc > 3 ? std::atoll(argv[3]) : 1;
    const auto start = std::chrono::steady_clock::now();
    InferenceModelRef lm = loadModel(argv[2], t, false);
    std::printf("%.4f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
  }
  if (argc < 3) return 2;
  const int64_t threads = argc > 3 ? std::atoll(argv[3]) : 1;
  InferenceModelRef m = loadModel(argv[2], threads, false);
  if (cmd == "gen") {
    std::printf("%.2f\n", argc > 4 ? generate(m, std::atoi(argv[4]), 1) : generate(m, 128, 5));
  } else if (cmd == "share") {
    share(m, threads, argc > 4 ? std::atoi(argv[4]) : 40);
  } else if (cmd == "prompt") {
    std::printf("%.2f\n", prompt(m));
  } else if (cmd == "genlora" && (argc == 5 || argc == 6)) {
    applyLora(*m, argv[4]);
    std::printf("%.2f\n", argc > 5 ? generate(m, std::atoi(argv[5]), 1) : generate(m, 128, 5));
  } else if (cmd == "perplexity" && argc == 5) {
    timePerplexity(m, argv[4]);
  } else if (cmd == "bytes") {
    std::printf("%.0f\n", weightBytes(m));
  } else {
    return 2;
  }
  return 0;
}
