// The forward pass against an independent numpy pass over the decoded F32
// twin of each fixture, its invariance to threads, batches and instruction
// sets, the cache and history rules, and the numeric steps on their own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "llm/model/forward.h"
#include "llm/parallel/pool.h"
#include "llm/quant/kernels.h"
#include "tests/llm/model/model_fixture.h"

namespace varno::llm {
namespace {

using test::FixtureModel;
using test::TempDir;

struct Loaded {
  TempDir dir;
  InferenceModelRef model;
};

std::unique_ptr<Loaded> load(const FixtureModel& s, bool twin = false) {
  auto l = std::make_unique<Loaded>();
  test::writeModel(s, l->dir.file("m.gguf"), twin ? l->dir.file("twin.gguf") : "");
  l->model = loadModel(l->dir.file("m.gguf"), 0, false);
  return l;
}

std::vector<std::vector<double>> numpyLogits(const std::string& twin, const std::vector<int64_t>& tokens,
                                             const std::string& out) {
  std::string list;
  for (int64_t t : tokens) list += (list.empty() ? "" : ",") + std::to_string(t);
  // Debian's python3, which has numpy.
  const std::string cmd = "/usr/bin/python3 '" + std::string(KBVARNO_TEST_LLM_DIR) + "/model/forward_numpy.py' '" +
                          twin + "' " + list + " '" + out + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::vector<std::vector<double>> rows;
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream s(line);
    rows.emplace_back();
    for (double v; s >> v;) rows.back().push_back(v);
  }
  return rows;
}

size_t argmax(const float* v, int64_t n) { return size_t(std::max_element(v, v + n) - v); }

struct Case {
  std::string arch;
  GgmlType type;
  bool tied;
};

TEST(Forward, MatchesNumpyOnEveryArchitectureAndWeightType) {
  const Case cases[] = {
      {"llama", GgmlType::gtF32, false},  {"llama", GgmlType::gtF32, true},   {"qwen2", GgmlType::gtF32, false},
      {"qwen3", GgmlType::gtF32, true},   {"llama", GgmlType::gtQ8_0, true},  {"qwen2", GgmlType::gtQ4_0, false},
      {"qwen3", GgmlType::gtQ8_0, false}, {"llama", GgmlType::gtQ4_K, false}, {"qwen2", GgmlType::gtQ6_K, true},
      {"qwen3", GgmlType::gtQ4_K, true},
  };
  const std::vector<int64_t> tokens{1, 17, 250, 3, 99, 42};
  for (const Case& c : cases) {
    FixtureModel s;
    s.arch = c.arch;
    s.type = c.type;
    s.tied = c.tied;
    if (blockSize(c.type) == 256) s.dim = 256, s.hidden = 256;
    auto l = load(s, true);
    const auto want = numpyLogits(l->dir.file("twin.gguf"), tokens, l->dir.file("np.txt"));
    ASSERT_EQ(want.size(), tokens.size());
    const int64_t vocab = l->model->config.vocab;
    const std::string what = c.arch + " " + ggmlTypeName(c.type) + (c.tied ? " tied" : "");
    for (bool int8 : {false, true}) {
      if (int8 && actBlockLen(c.type) == 0) continue;
      setInt8Path(int8);
      auto ctx = newContext(l->model, 0, 4);
      const std::vector<float> got = eval(*ctx, tokens, true);
      setInt8Path(true);
      ASSERT_EQ(int64_t(got.size()), int64_t(tokens.size()) * vocab);
      for (size_t t = 0; t < tokens.size(); ++t) {
        double top = 0;
        for (double v : want[t]) top = std::max(top, std::fabs(v));
        const double tol = int8 ? 0.02 * top : 1e-5 * top;
        const float* row = got.data() + t * size_t(vocab);
        for (int64_t i = 0; i < vocab; ++i)
          ASSERT_NEAR(row[i], want[t][size_t(i)], tol)
              << what << (int8 ? " int8" : "") << " token " << t << " logit " << i;
        const size_t best = size_t(std::max_element(want[t].begin(), want[t].end()) - want[t].begin());
        EXPECT_EQ(argmax(row, vocab), best) << what << " token " << t;
      }
    }
  }
}

// Two runs of the same tokens give the same bits.
void expectSameBits(const std::vector<float>& a, const std::vector<float>& b, const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * 4), 0) << what;
}

TEST(Forward, ThreadsBatchesAndInstructionSetsGiveTheSameBits) {
  const std::vector<int64_t> tokens{5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  for (GgmlType type : {GgmlType::gtF32, GgmlType::gtQ4_0, GgmlType::gtQ8_0, GgmlType::gtQ4_K, GgmlType::gtQ6_K}) {
    FixtureModel s;
    s.arch = "qwen2";
    s.type = type;
    if (blockSize(type) == 256) s.dim = 256, s.hidden = 256;
    auto l = load(s);
    auto run = [&](int64_t threads, int64_t nBatch) {
      setThreads(threads);
      auto ctx = newContext(l->model, 0, nBatch);
      return eval(*ctx, tokens, true);
    };
    const std::vector<float> one = run(1, 4);
    const std::string name = ggmlTypeName(type);
    expectSameBits(one, run(8, 4), name + " 8 threads");
    // Batches of 4, 4 and 2 against one token at a time: the int8 input of
    // a token does not depend on its neighbours.
    expectSameBits(one, run(3, 1), name + " one token per batch");
    // One batch of all ten: the steps between the products are then spread
    // over the pool by tokens too.
    expectSameBits(run(1, 10), run(8, 10), name + " batch of ten on 8 threads");
    // Every instruction set below the machine's best (forced down).
    for (KernelLevel level : {KernelLevel::klScalar, KernelLevel::klAvx2}) {
      if (uint8_t(level) >= uint8_t(bestKernelLevel())) continue;
      setKernelLevel(level);
      expectSameBits(one, run(2, 4), name + " kernels of level " + std::to_string(int(level)));
    }
    setKernelLevel(bestKernelLevel());
    // The last vocab values of all logits are the stored logits.
    auto ctx = newContext(l->model, 0, 4);
    const std::vector<float> all = eval(*ctx, tokens, true);
    const int64_t vocab = l->model->config.vocab;
    expectSameBits(std::vector<float>(all.end() - vocab, all.end()), ctx->logits, name + " last logits");
    EXPECT_EQ(int64_t(ctx->finalHidden.size()), 2 * l->model->config.dim);  // the last batch held 2 tokens
  }
  setThreads(4);
}

// One token's steps run as fewer, fused jobs: q, k and v with the head
// steps and the attention, its rows taken key/value head by key/value head;
// wo and down with the residual add and the squares of the next norm; and
// the inputs of wo and down quantised by the jobs that compute them. Token
// by token on any thread count, every architecture's head steps (biases,
// per-head norms) and every grouping of query heads give the bits of one
// batch on one thread, which takes every step apart (in batches of four,
// which keep Q8_0 on the int8 path too).
TEST(Forward, OneTokensAttentionJobGivesTheBatchsBits) {
  struct Case {
    std::string arch;
    GgmlType type;
    int64_t dim, nHeads, nKvHeads, hidden;
  };
  // The 512-wide feed-forward gives chunks of several blocks of the down
  // product's input as well as blocks split between chunks.
  const Case cases[] = {
      {"llama", GgmlType::gtQ4_0, 64, 4, 2, 128},  {"qwen2", GgmlType::gtQ8_0, 64, 4, 2, 128},
      {"qwen3", GgmlType::gtQ4_0, 64, 4, 2, 512},  {"llama", GgmlType::gtQ8_0, 128, 8, 1, 128},
      {"qwen2", GgmlType::gtQ4_0, 64, 4, 4, 128},  {"qwen3", GgmlType::gtQ4_K, 256, 8, 2, 256},
      {"llama", GgmlType::gtQ6_K, 256, 4, 4, 512}, {"llama", GgmlType::gtQ4_0, 96, 4, 2, 128},  // heads of 24: apart
  };
  std::vector<int64_t> tokens;
  for (int64_t i = 0; i < 20; ++i) tokens.push_back(3 + 7 * i);  // two blocks of the cache
  for (const Case& c : cases) {
    FixtureModel s;
    s.arch = c.arch;
    s.type = c.type;
    s.dim = c.dim, s.hidden = c.hidden;
    s.nHeads = c.nHeads, s.nKvHeads = c.nKvHeads;
    auto l = load(s);
    const std::string what = c.arch + " " + ggmlTypeName(c.type) + " " + std::to_string(c.nHeads) + "/" +
                             std::to_string(c.nKvHeads) + " heads";
    setThreads(1);
    auto batch = newContext(l->model, 0, 4);
    const std::vector<float> want = eval(*batch, tokens, true);
    for (int64_t threads : {1, 3, 8}) {
      setThreads(threads);
      auto one = newContext(l->model, 0, 1);
      expectSameBits(want, eval(*one, tokens, true), what + " on " + std::to_string(threads) + " threads");
    }
  }
  setThreads(4);
}

// The squares an RMS norm takes are summed in float64 element after
// element, and one token's residual jobs carry that sum over their units
// of rows as they finish: each unit's squares must go on from the sum
// before it, not be summed apart and added. The embedding row below (one
// value near 1.4e8, the rest sqrt(1.99)) is one where the two orders give
// norm scales one float apart; with wo and down zero, the residual stream
// stays that row through every layer, up to the final norm.
TEST(Forward, OneTokensNormSumsTheSquaresInElementOrder) {
  FixtureModel s;
  s.type = GgmlType::gtQ8_0;
  s.dim = 256, s.hidden = 256;
  s.omit = {"token_embd.weight"};
  for (int64_t i = 0; i < s.nLayers; ++i)
    for (const char* m : {"attn_output", "ffn_down"}) s.omit.insert("blk." + std::to_string(i) + "." + m + ".weight");
  s.tweak = [&s](GgufWriter& w) {
    const auto bits = [](uint32_t b) {
      float f;
      std::memcpy(&f, &b, 4);
      return f;
    };
    std::vector<float> row(size_t(s.dim), bits(0x3fb490f4));  // sqrt(1.99)
    row[0] = bits(0x4d069913);                                // 141136176
    std::vector<float> embd;
    for (int64_t t = 0; t < s.vocab; ++t) embd.insert(embd.end(), row.begin(), row.end());
    addTensorF32(w, "token_embd.weight", {s.dim, s.vocab}, embd, GgmlType::gtF32);
    const std::vector<float> zero(size_t(s.dim * s.hidden), 0.0f);
    for (int64_t i = 0; i < s.nLayers; ++i) {
      const std::string p = "blk." + std::to_string(i) + ".";
      addTensor(w, p + "attn_output.weight", {s.dim, s.dim}, s.type, quantize(s.type, zero));
      addTensor(w, p + "ffn_down.weight", {s.hidden, s.dim}, s.type, quantize(s.type, zero));
    }
  };
  auto l = load(s);
  const std::vector<int64_t> tokens{5, 9, 40};
  setThreads(1);
  auto batch = newContext(l->model, 0, 4);
  const std::vector<float> want = eval(*batch, tokens, true);
  for (int64_t threads : {1, 3}) {
    setThreads(threads);
    auto one = newContext(l->model, 0, 1);
    expectSameBits(want, eval(*one, tokens, true), "on " + std::to_string(threads) + " threads");
  }
  setThreads(4);
}

// Q4_0, Q4_K and Q6_K rows re-laid for generation at load (copied out of
// the file mapping) give the bits of the file's layout (one token and
// batches, the int8 and the decoded path, every level), and the file on
// disk keeps its bytes. The 300-row output leaves plain rows after the
// last group.
TEST(Forward, InterleavedWeightsGiveTheFileLayoutsBits) {
  struct Case {
    GgmlType type;
    int64_t dim, hidden;  // multiples of the type's block
  };
  for (const Case& c :
       {Case{GgmlType::gtQ4_0, 64, 128}, Case{GgmlType::gtQ4_K, 256, 512}, Case{GgmlType::gtQ6_K, 256, 512}}) {
    SCOPED_TRACE(ggmlTypeName(c.type));
    FixtureModel s;
    s.type = c.type;
    s.dim = c.dim;
    s.hidden = c.hidden;
    TempDir dir;
    const std::string path = dir.file("m.gguf");
    test::writeModel(s, path, "");
    auto bytesOf = [&] {
      std::ifstream in(path, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = bytesOf();
    InferenceModelRef plain = loadModel(path, 0, false, false);
    InferenceModelRef streamed = loadModel(path, 0, false);
    EXPECT_FALSE(plain->layers[0].wq.interleaved8);
    const bool interleaved = bestKernelLevel() >= KernelLevel::klAvx2;
    EXPECT_EQ(streamed->layers[0].wk.interleaved8, interleaved);
    EXPECT_EQ(streamed->output.interleaved8, interleaved);
    // Re-laid, the matrices live in memory of their own (huge pages where
    // the system grants them), not in the file mapping's pages.
    if (interleaved) {
      const uint8_t* lo = streamed->relaid.data();
      const uint8_t* hi = lo + streamed->relaid.size();
      ASSERT_NE(lo, nullptr);
      for (const QMat* w : {&streamed->layers[1].wDown, &streamed->output})
        EXPECT_TRUE(w->data >= lo && w->data + w->rows * w->rowBytes <= hi) << w->name;
    }
    const std::vector<int64_t> tokens{5, 6, 7, 8, 9, 10, 11};
    auto run = [&](const InferenceModelRef& m, int64_t nBatch) {
      auto ctx = newContext(m, 0, nBatch);
      return eval(*ctx, tokens, true);
    };
    for (KernelLevel level : {KernelLevel::klScalar, KernelLevel::klAvx2, bestKernelLevel()}) {
      if (uint8_t(level) > uint8_t(bestKernelLevel())) continue;
      setKernelLevel(level);
      for (bool int8 : {true, false}) {
        setInt8Path(int8);
        for (int64_t nBatch : {1, 4}) {
          setThreads(nBatch == 1 ? 3 : 1);
          expectSameBits(run(plain, nBatch), run(streamed, nBatch),
                         "level " + std::to_string(int(level)) + (int8 ? " int8" : " decoded") + " batch " +
                             std::to_string(nBatch));
        }
      }
    }
    setInt8Path(true);
    setKernelLevel(bestKernelLevel());
    setThreads(4);
    streamed.reset();
    EXPECT_TRUE(bytesOf() == before) << "the file was written";
  }
}

TEST(Forward, ContextHistoryAndCounters) {
  FixtureModel s;
  s.context = 16;
  auto l = load(s);
  const InferenceModelRef& m = l->model;
  for (int64_t n : {0, -3, 16, 40}) EXPECT_EQ(newContext(m, n, 0)->nCtx, 16);
  auto c = newContext(m, 8, 0);
  EXPECT_EQ(c->nCtx, 8);
  EXPECT_EQ(c->nBatch, 1);
  EXPECT_EQ(memoryUsage(*c), 8 * 2 * 8 * 32);
  EXPECT_EQ(tokensPerSecond(*c), 0.0);
  EXPECT_EQ(eval(*c, {}, true), std::vector<float>(300, 0.0f));

  const std::vector<float> six = eval(*c, {1, 2, 3, 4, 5, 6}, false);
  EXPECT_EQ(eval(*c, {}, false), six);
  EXPECT_EQ(nPast(*c), 6);
  EXPECT_EQ(test::errorOf([&] { eval(*c, {7, 8, 9}, false); }), "contexte plein (8 tokens)");
  EXPECT_EQ(nPast(*c), 6);
  EXPECT_GT(tokensPerSecond(*c), 0.0);
  EXPECT_EQ(c->evalTokens, 6);

  // One token per batch: the batch before the bad id stays evaluated and
  // recorded; the counters move only for a whole evaluation.
  EXPECT_EQ(test::errorOf([&] { eval(*c, {7, 300}, false); }), "identifiant de token invalide : 300");
  EXPECT_EQ(nPast(*c), 7);
  EXPECT_EQ(c->evalTokens, 6);
  EXPECT_EQ(test::errorOf([&] { eval(*c, {-1}, false); }), "identifiant de token invalide : -1");
  EXPECT_EQ(nPast(*c), 7);
  eval(*c, {8}, false);
  EXPECT_EQ(nPast(*c), 8);

  truncate(*c, 10);
  EXPECT_EQ(nPast(*c), 8);
  truncate(*c, -2);
  EXPECT_EQ(nPast(*c), 0);

  // evalPrompt: a fresh context gives the reference logits of each prompt.
  auto fresh = [&](const std::vector<int64_t>& p) {
    auto f = newContext(m, 8, 1);
    return eval(*f, p, false);
  };
  auto e = newContext(m, 8, 1);
  evalPrompt(*e, {1, 2, 3});
  EXPECT_EQ(e->evalTokens, 3);
  EXPECT_EQ(evalPrompt(*e, {1, 2, 3}), fresh({1, 2, 3}));
  EXPECT_EQ(e->evalTokens, 4);  // only the last token again
  EXPECT_EQ(evalPrompt(*e, {1, 2, 3, 4, 5, 6}), fresh({1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(e->evalTokens, 7);
  EXPECT_EQ(evalPrompt(*e, {9, 8}), fresh({9, 8}));
  EXPECT_EQ(e->evalTokens, 9);
  EXPECT_EQ(nPast(*e), 2);
  const std::vector<float> stored = e->logits;
  EXPECT_EQ(evalPrompt(*e, {}), stored);
  EXPECT_EQ(nPast(*e), 0);
  reset(*e);
  EXPECT_EQ(nPast(*e), 0);
}

TEST(Forward, ACacheLargerThanTheMachineIsRefused) {
  FixtureModel s;
  s.tweak = [](GgufWriter& w) { setKV(w, "llama.context_length", gU64(int64_t(1) << 40)); };
  auto l = load(s);
  const std::string err = test::errorOf([&] { newContext(l->model, 0, 1); });
  EXPECT_EQ(err.rfind("mémoire insuffisante pour le contexte : ", 0), 0u) << err;
  EXPECT_NE(err.find("(1099511627776 positions)"), std::string::npos) << err;
  EXPECT_EQ(newContext(l->model, 32, 1)->nCtx, 32);
}

TEST(Forward, ConcurrentEvaluationsTakeTurns) {
  FixtureModel s;
  s.type = GgmlType::gtQ4_0;
  auto l = load(s);
  const std::vector<int64_t> tokens{3, 1, 4, 1, 5, 9, 2, 6};
  auto ref = newContext(l->model, 0, 4);
  const std::vector<float> want = eval(*ref, tokens, true);
  std::vector<std::vector<float>> got(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] {
      auto c = newContext(l->model, 0, 4);
      for (int r = 0; r < 5; ++r) {
        reset(*c);
        got[i] = eval(*c, tokens, true);
      }
    });
  for (auto& t : threads) t.join();
  for (const auto& g : got) expectSameBits(g, want, "concurrent");
}

TEST(ForwardSteps, RopePairsGroupedHeadsAndTheQ8Switch) {
  // neox pairs (i, i + ropeDim/2); the rest of a head stays as it was.
  std::vector<float> freqs(32);
  for (int i = 0; i < 32; ++i) freqs[size_t(i)] = float(std::pow(10000.0, -2.0 * i / 64));
  for (bool neox : {true, false}) {
    std::vector<float> x(128, 0.0f);
    x[0] = 1.0f;
    for (int i = 64; i < 128; ++i) x[size_t(i)] = float(i);
    std::vector<float> y = x;
    rope(y.data(), 1, 128, 64, 3, neox, freqs);
    const float th = freqs[0] * 3.0f;
    EXPECT_EQ(y[0], std::cos(th));
    EXPECT_EQ(y[neox ? 32 : 1], std::sin(th));
    for (int i = 64; i < 128; ++i) EXPECT_EQ(y[size_t(i)], x[size_t(i)]);
  }

  // Q8_0 rows: up to 4 tokens through the int8 kernel, 5 through the
  // decoded row.
  RandomState r = RandomState::seeded(9);
  const int64_t rows = 16, cols = 64;
  std::vector<float> wf(size_t(rows * cols)), x(size_t(5 * cols));
  for (float& v : wf) v = float(r.uniform() - 0.5);
  for (float& v : x) v = float(r.uniform() - 0.5);
  std::vector<uint8_t> bytes = quantize(GgmlType::gtQ8_0, wf);
  QMat w;
  w.type = GgmlType::gtQ8_0;
  w.rows = rows, w.cols = cols, w.rowBytes = rowBytes(w.type, cols), w.data = bytes.data();
  std::vector<float> y4(size_t(4 * rows)), y5(size_t(5 * rows));
  matmul(w, x.data(), y4.data(), 4);
  matmul(w, x.data(), y5.data(), 5);
  QuantAct q;
  quantizeAct(x.data(), cols, 32, q);
  const std::vector<float> row0 = dequantRow(w.type, bytes.data(), cols);
  EXPECT_EQ(y4[0], dotRowAct(w.type, bytes.data(), q, 0, cols));
  EXPECT_EQ(y5[0], dotF32(row0.data(), x.data(), cols));

  // A Q4_K matrix whose rows are not whole blocks of 256 cannot take the
  // int8 path: it is never built (its rows could not be stored).
  EXPECT_THROW(rowBytes(GgmlType::gtQ4_K, 320), QuantError);

  // With 8 query heads over 2 key/value heads, heads 0-3 read head 0.
  FixtureModel s;
  s.nHeads = 8;
  s.nKvHeads = 2;
  auto l = load(s);
  EXPECT_EQ(l->model->config.headDim, 8);
  auto c = newContext(l->model, 0, 2);
  EXPECT_EQ(eval(*c, {4, 5, 6}, false).size(), 300u);
}

// A batch of decoded rows is cut into slices per worker: every row of any
// count, on any thread count, gets exactly dotF32 of its decoded row for
// every token (a row left out or done twice with another's scratch shows).
TEST(Forward, DecodedBatchesGiveEveryRowItsDotOnAnyThreadCount) {
  struct Case {
    int64_t rows, threads;
  };
  const Case cases[] = {{1, 4}, {7, 3}, {101, 4}, {250, 8}, {250, 1}};
  const int64_t cols = 64, tokens = 9;  // nine tokens: the sixteen-lane tiles and a tail token
  RandomState r = RandomState::seeded(11);
  for (const Case& c : cases) {
    std::vector<float> wf(size_t(c.rows * cols)), x(size_t(tokens * cols));
    for (float& v : wf) v = float(r.uniform() - 0.5);
    for (float& v : x) v = float(r.uniform() - 0.5);
    std::vector<uint8_t> bytes = quantize(GgmlType::gtQ8_0, wf);
    QMat w;
    w.type = GgmlType::gtQ8_0;
    w.rows = c.rows, w.cols = cols, w.rowBytes = rowBytes(w.type, cols), w.data = bytes.data();
    setThreads(c.threads);
    std::vector<float> y(size_t(tokens * c.rows), std::nanf(""));
    matmul(w, x.data(), y.data(), tokens);
    int wrong = 0;
    for (int64_t row = 0; row < c.rows; ++row) {
      const std::vector<float> decoded = dequantRow(w.type, bytes.data() + row * w.rowBytes, cols);
      for (int64_t t = 0; t < tokens; ++t) {
        const float want = dotF32(decoded.data(), x.data() + t * cols, cols);
        wrong += std::memcmp(&want, &y[size_t(t * c.rows + row)], 4) != 0;
      }
    }
    EXPECT_EQ(wrong, 0) << c.rows << " rows on " << c.threads << " threads";
  }
  setThreads(0);
}

// One token's products of one input share a job, cut in units of sixteen
// rows: every row of every product, whatever the row counts (units that
// end a matrix short, chunks that run from one matrix into the next) and
// thread count, gets the one-row kernel's bits for its own row (a row
// left out, done twice or written into the wrong product shows), also
// from rows interleaved eight by eight.
TEST(Forward, SharedProductsGiveEveryRowItsDotOnAnyThreadCount) {
  struct Case {
    GgmlType type;
    std::vector<int64_t> rows;
    bool interleaved;
  };
  const Case cases[] = {
      {GgmlType::gtQ4_0, {40, 8, 8}, false}, {GgmlType::gtQ4_0, {300, 33, 1}, false},
      {GgmlType::gtQ4_0, {48, 24}, true},    {GgmlType::gtQ8_0, {17, 16, 15}, false},
      {GgmlType::gtQ4_K, {100, 260}, false}, {GgmlType::gtQ4_0, {7}, false},
      {GgmlType::gtQ4_K, {100, 260}, true},  {GgmlType::gtQ6_K, {24, 13}, true},
  };
  RandomState r = RandomState::seeded(12);
  for (const Case& c : cases) {
    const int64_t cols = blockSize(c.type) == 256 ? 512 : 96;
    std::vector<float> x(static_cast<size_t>(cols));
    for (float& v : x) v = float(r.uniform() - 0.5);
    QuantAct act;
    quantizeAct(x.data(), cols, actBlockLen(c.type), act);
    std::vector<std::vector<uint8_t>> plain, stored;
    std::vector<QMat> w(c.rows.size());
    for (size_t p = 0; p < c.rows.size(); ++p) {
      std::vector<float> wf(size_t(c.rows[p] * cols));
      for (float& v : wf) v = float(r.uniform() - 0.5);
      plain.push_back(quantize(c.type, wf));
      stored.push_back(plain.back());
      w[p].type = c.type;
      w[p].rows = c.rows[p], w[p].cols = cols, w[p].rowBytes = rowBytes(c.type, cols);
      if (c.interleaved) {
        interleaveRowsX8(c.type, stored.back().data(), w[p].rowBytes, w[p].rows);
        w[p].interleaved8 = true;
      }
    }
    for (size_t p = 0; p < w.size(); ++p) w[p].data = stored[p].data();
    for (int64_t threads : {1, 3, 4, 8}) {
      setThreads(threads);
      std::vector<std::vector<float>> y;
      for (const QMat& m : w) y.emplace_back(size_t(m.rows), std::nanf(""));
      if (w.size() == 1)
        matmulShared({{&w[0], y[0].data()}}, x.data(), 1);
      else if (w.size() == 2)
        matmulShared({{&w[0], y[0].data()}, {&w[1], y[1].data()}}, x.data(), 1);
      else
        matmulShared({{&w[0], y[0].data()}, {&w[1], y[1].data()}, {&w[2], y[2].data()}}, x.data(), 1);
      int wrong = 0;
      for (size_t p = 0; p < w.size(); ++p)
        for (int64_t row = 0; row < w[p].rows; ++row) {
          const float want = dotRowAct(c.type, plain[p].data() + row * w[p].rowBytes, act, 0, cols);
          wrong += std::memcmp(&want, &y[p][size_t(row)], 4) != 0;
        }
      EXPECT_EQ(wrong, 0) << ggmlTypeName(c.type) << " product of " << c.rows.size() << " matrices, first of "
                          << c.rows[0] << " rows" << (c.interleaved ? ", interleaved" : "") << ", " << threads
                          << " threads";
    }
  }
  setThreads(0);
}

}  // namespace
}  // namespace varno::llm
