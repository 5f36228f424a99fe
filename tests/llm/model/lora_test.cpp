// LoRA adapters against weights merged offline by numpy (lora_merge.py
// writes W + alpha / r · B·A as F32 into a copy of the fixture's F32
// twin), the scale and coverage rules, refused files that change nothing,
// and closing a model.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "llm/model/embeddings.h"
#include "llm/model/forward.h"
#include "llm/model/inspect.h"
#include "llm/model/lora.h"
#include "llm/parallel/pool.h"
#include "tests/llm/model/lora_fixture.h"
#include "tests/llm/model/model_fixture.h"

namespace varno::llm {
namespace {

using test::AdapterSpec;
using test::FixtureModel;
using test::TempDir;

const std::vector<int64_t> kLoraTokens{1, 17, 250, 3, 99, 42, 7};

struct LoraLoaded {
  TempDir dir;
  InferenceModelRef model;
  std::string file(const std::string& name) const { return dir.file(name); }
};

std::unique_ptr<LoraLoaded> loraLoad(const FixtureModel& s) {
  auto l = std::make_unique<LoraLoaded>();
  test::writeModel(s, l->file("m.gguf"), l->file("twin.gguf"));
  l->model = loadModel(l->file("m.gguf"), 0, false);
  return l;
}

std::vector<float> loraLogits(const InferenceModelRef& m) {
  auto c = newContext(m, 0, 4);
  return eval(*c, kLoraTokens, true);
}

// Runs lora_merge.py; the names of the merged matrices.
std::vector<std::string> loraMerge(const LoraLoaded& l, const std::vector<std::string>& adapters) {
  std::string cmd = "/usr/bin/python3 '" + std::string(KBVARNO_TEST_LLM_DIR) + "/model/lora_merge.py' '" +
                    l.file("twin.gguf") + "' '" + l.file("merged.gguf") + "'";
  for (const std::string& a : adapters) cmd += " '" + a + "'";
  std::istringstream out(test::commandOutput(cmd));
  std::vector<std::string> names;
  for (std::string line; std::getline(out, line);) names.push_back(line);
  return names;
}

// Every row within 1e-5 of its largest logit.
void loraExpectNear(const std::vector<float>& got, const std::vector<float>& want, int64_t vocab,
                    const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t t = 0; t * size_t(vocab) < want.size(); ++t) {
    const float* w = want.data() + t * size_t(vocab);
    const float* g = got.data() + t * size_t(vocab);
    double top = 0;
    for (int64_t i = 0; i < vocab; ++i) top = std::max(top, std::fabs(double(w[i])));
    for (int64_t i = 0; i < vocab; ++i) ASSERT_NEAR(g[i], w[i], 1e-5 * top) << what << " token " << t << " logit " << i;
  }
}

double loraMaxDiff(const std::vector<float>& a, const std::vector<float>& b) {
  double d = 0;
  for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(double(a[i]) - double(b[i])));
  return d;
}

// The fixture model with one good adapter attached (on blk.0.attn_q),
// which every refused file must leave in place.
std::unique_ptr<LoraLoaded> loraLoadWithGoodAdapter() {
  auto l = loraLoad(FixtureModel{});
  AdapterSpec good;
  good.mats = {{"blk.0.attn_q.weight", 64, 64}};
  test::writeAdapter(good, l->file("good.lora.gguf"));
  applyLora(*l->model, l->file("good.lora.gguf"));
  return l;
}

// The adapter of every matrix that could hold one, embedding included.
std::vector<const LoraAdapter*> loraSnapshot(const InferenceModel& m) {
  std::vector<const LoraAdapter*> out;
  for (const LayerWeights& l : m.layers)
    for (const QMat* q : {&l.wq, &l.wk, &l.wv, &l.wo, &l.wGate, &l.wUp, &l.wDown}) out.push_back(q->lora.get());
  out.push_back(m.output.lora.get());
  out.push_back(m.tokEmbd.lora.get());
  return out;
}

TEST(Lora, LogitsEqualWeightsMergedByNumpy) {
  struct Case {
    const char* what;
    GgmlType base;
    bool tied;
    GgmlType adapter;
    GgufValueRef alpha;
  };
  const Case cases[] = {
      {"F32, adaptateur F32 sans alpha", GgmlType::gtF32, false, GgmlType::gtF32, nullptr},
      {"F32, adaptateur F16, alpha 4", GgmlType::gtF32, false, GgmlType::gtF16, gF32(4.0)},
      {"Q8_0, alpha entier 32", GgmlType::gtQ8_0, false, GgmlType::gtF32, gU32(32)},
      {"F32 lié", GgmlType::gtF32, true, GgmlType::gtF32, gF32(8.0)},
  };
  for (const Case& c : cases) {
    FixtureModel s;
    s.type = c.base;
    s.tied = c.tied;
    auto l = loraLoad(s);
    InferenceModel& m = *l->model;
    // The decoded-row path reads exactly the twin's values.
    setInt8Path(false);
    const std::vector<float> plain = loraLogits(l->model);
    AdapterSpec a;
    a.mats = test::adapterTargets(m);
    a.mats.push_back({"token_embd.weight", m.config.vocab, m.config.dim});
    a.type = c.adapter;
    a.alpha = c.alpha;
    test::writeAdapter(a, l->file("a.lora.gguf"));
    applyLora(m, l->file("a.lora.gguf"));
    const std::vector<float> adapted = loraLogits(l->model);
    const std::vector<std::string> merged = loraMerge(*l, {l->file("a.lora.gguf")});
    EXPECT_EQ(int64_t(merged.size()), 7 * m.config.nLayers + (c.tied ? 0 : 1)) << c.what;
    const std::vector<float> want = loraLogits(loadModel(l->file("merged.gguf"), 0, false));
    EXPECT_GT(loraMaxDiff(adapted, plain), 0.1) << c.what << ": the adapter must matter";
    loraExpectNear(adapted, want, m.config.vocab, c.what);
    // The embedding never takes an adapter, nor the output that is it.
    EXPECT_EQ(m.tokEmbd.lora, nullptr) << c.what;
    EXPECT_EQ(m.output.lora == nullptr, c.tied) << c.what;
    removeLora(m);
    const std::vector<float> back = loraLogits(l->model);
    setInt8Path(true);
    ASSERT_EQ(back.size(), plain.size());
    EXPECT_EQ(std::memcmp(back.data(), plain.data(), back.size() * sizeof(float)), 0) << c.what;
    for (const LoraAdapter* p : loraSnapshot(m)) EXPECT_EQ(p, nullptr) << c.what;
  }
}

// The correction runs on the pool: the same bits on any thread count and
// whether the tokens come in batches or one by one.
TEST(Lora, ThreadsAndBatchesGiveTheSameBits) {
  FixtureModel s;
  s.type = GgmlType::gtQ4_0;
  auto l = loraLoad(s);
  AdapterSpec a;
  a.mats = test::adapterTargets(*l->model);
  a.rank = 5;
  test::writeAdapter(a, l->file("a.lora.gguf"));
  applyLora(*l->model, l->file("a.lora.gguf"));
  auto run = [&](int64_t threads, int64_t nBatch) {
    setThreads(threads);
    auto ctx = newContext(l->model, 0, nBatch);
    return eval(*ctx, kLoraTokens, true);
  };
  const std::vector<float> one = run(1, 4);
  for (const auto& [threads, batch] : {std::pair<int64_t, int64_t>{8, 4}, {3, 1}, {2, 7}}) {
    const std::vector<float> other = run(threads, batch);
    ASSERT_EQ(other.size(), one.size());
    EXPECT_EQ(std::memcmp(other.data(), one.data(), one.size() * sizeof(float)), 0) << threads << " " << batch;
  }
  setThreads(4);
}

TEST(Lora, ScaleIsAlphaOverRankWithSixteenByDefault) {
  const struct {
    GgufValueRef alpha;
    int64_t rank;
    float scale;
  } cases[] = {
      {nullptr, 8, 2.0f},    {gF32(4.0), 8, 0.5f}, {gU32(10), 4, 2.5f}, {gI32(1), 3, float(1.0 / 3.0)},
      {gStr("32"), 4, 4.0f},  // not numeric: the default
  };
  auto l = loraLoad(FixtureModel{});
  for (const auto& c : cases) {
    AdapterSpec a;
    a.mats = test::adapterTargets(*l->model);
    a.rank = c.rank;
    a.alpha = c.alpha;
    test::writeAdapter(a, l->file("s.lora.gguf"));
    applyLora(*l->model, l->file("s.lora.gguf"));
    for (const LoraAdapter* p : loraSnapshot(*l->model)) {
      if (p == loraSnapshot(*l->model).back()) continue;  // the embedding's: none
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->rank, c.rank);
      EXPECT_EQ(p->scale, c.scale);
    }
  }
}

// One file covers blk.3's attn_v alone; a second file replaces only the
// matrices it covers.
TEST(Lora, FileChangesOnlyTheMatricesItCovers) {
  FixtureModel s;
  s.nLayers = 4;
  auto l = loraLoad(s);
  InferenceModel& m = *l->model;
  AdapterSpec full;
  full.mats = test::adapterTargets(m);
  test::writeAdapter(full, l->file("full.lora.gguf"));
  AdapterSpec one;
  one.mats = {{"blk.3.attn_v.weight", m.layers[3].wv.rows, m.layers[3].wv.cols}};
  one.rank = 2;
  one.seed = 12;
  test::writeAdapter(one, l->file("v3.lora.gguf"));
  const size_t v3 = 3 * 7 + 2;

  applyLora(m, l->file("v3.lora.gguf"));
  const auto onlyV3 = loraSnapshot(m);
  for (size_t i = 0; i < onlyV3.size(); ++i) EXPECT_EQ(onlyV3[i] != nullptr, i == v3) << i;
  EXPECT_EQ(loraMerge(*l, {l->file("v3.lora.gguf")}), std::vector<std::string>{"blk.3.attn_v.weight"});
  loraExpectNear(loraLogits(l->model), loraLogits(loadModel(l->file("merged.gguf"), 0, false)), m.config.vocab,
                 "blk.3 seul");

  removeLora(m);
  applyLora(m, l->file("full.lora.gguf"));
  const auto before = loraSnapshot(m);
  applyLora(m, l->file("v3.lora.gguf"));
  const auto after = loraSnapshot(m);
  for (size_t i = 0; i < after.size(); ++i) {
    if (i == v3) {
      EXPECT_NE(after[i], before[i]);
    } else {
      EXPECT_EQ(after[i], before[i]) << i;
    }
  }
  EXPECT_EQ(after[v3]->rank, 2);
  loraMerge(*l, {l->file("full.lora.gguf"), l->file("v3.lora.gguf")});
  loraExpectNear(loraLogits(l->model), loraLogits(loadModel(l->file("merged.gguf"), 0, false)), m.config.vocab,
                 "complet puis blk.3");
}

TEST(Lora, RemoveClearsTheOutputOfATiedModel) {
  FixtureModel s;
  s.tied = true;
  auto l = loraLoad(s);
  auto ad = std::make_shared<LoraAdapter>();
  l->model->output.lora = ad;
  removeLora(*l->model);
  EXPECT_EQ(l->model->output.lora, nullptr);
}

// Each bad file holds a good adapter for every matrix but one bad pair on
// blk.1.ffn_up, after matrices that a careless reader would already have
// adapted; the model keeps the adapters it had, every one.
TEST(Lora, BadAdaptersAreRefusedWithEveryMatrixUnchanged) {
  auto l = loraLoadWithGoodAdapter();
  InferenceModel& m = *l->model;
  const auto before = loraSnapshot(m);
  const std::vector<float> logits = loraLogits(l->model);

  const std::string w = "blk.1.ffn_up.weight";  // 128 rows × 64 cols
  const int64_t r = 4;
  auto bytes = [](int64_t n) { return std::vector<uint8_t>(size_t(4 * n), 0); };
  const struct {
    const char* what;
    std::function<void(GgufWriter&)> tweak;
    const char* message;
  } cases[] = {
      {"A à une dimension", [&](GgufWriter& g) { test::queuedTensor(g, w + ".lora_a").dims = {64 * r}; },
       "lora_a a 1 dimension(s)"},
      {"rang 0",
       [&](GgufWriter& g) {
         auto& a = test::queuedTensor(g, w + ".lora_a");
         a.dims = {64, 0}, a.data.clear();
         auto& b = test::queuedTensor(g, w + ".lora_b");
         b.dims = {0, 128}, b.data.clear();
       },
       "rang 0"},
      {"A trop court",
       [&](GgufWriter& g) {
         auto& a = test::queuedTensor(g, w + ".lora_a");
         a.dims = {32, r}, a.data = bytes(32 * r);
       },
       "lora_a contient 128 valeurs, 256 attendues"},
      {"B aux mauvaises lignes",
       [&](GgufWriter& g) {
         auto& b = test::queuedTensor(g, w + ".lora_b");
         b.dims = {r, 129}, b.data = bytes(129 * r);
       },
       "lora_b contient 516 valeurs, 512 attendues"},
      {"B d'un autre rang",
       [&](GgufWriter& g) {
         auto& b = test::queuedTensor(g, w + ".lora_b");
         b.dims = {r + 1, 128}, b.data = bytes(128 * (r + 1));
       },
       "lora_b contient 640 valeurs, 512 attendues"},
      {"A en I32", [&](GgufWriter& g) { test::queuedTensor(g, w + ".lora_a").type = GgmlType::gtI32; }, "gtI32"},
  };
  for (const auto& c : cases) {
    AdapterSpec bad;
    bad.mats = test::adapterTargets(m);
    bad.tweak = c.tweak;
    test::writeAdapter(bad, l->file("bad.lora.gguf"));
    const std::string err = test::errorOf([&] { applyLora(m, l->file("bad.lora.gguf")); });
    EXPECT_NE(err.find(c.message), std::string::npos) << c.what << " : " << err;
    if (std::string(c.what) != "A en I32") {
      EXPECT_NE(err.find(w), std::string::npos) << c.what << " : " << err;
    }
    EXPECT_EQ(loraSnapshot(m), before) << c.what;
  }
  // Files that cannot be read at all: the reader's errors.
  test::writeAll(l->file("pas.gguf"), std::string("pas un fichier GGUF"));
  for (const std::string& path : {l->file("absent.gguf"), l->file("pas.gguf")}) {
    EXPECT_THROW(applyLora(m, path), GgufError) << path;
    EXPECT_EQ(loraSnapshot(m), before) << path;
  }
  const std::vector<float> again = loraLogits(l->model);
  EXPECT_EQ(std::memcmp(again.data(), logits.data(), logits.size() * sizeof(float)), 0);
}

// An alpha or values that are not finite would make every adapted product
// NaN or inf, and so would finite factors whose correction overflows (the
// sum a merge refuses): refused with the file's name before any matrix
// changes.
TEST(Lora, NonFiniteAlphaValuesOrCorrectionsAreRefusedBeforeAnythingIsAttached) {
  auto l = loraLoadWithGoodAdapter();
  InferenceModel& m = *l->model;
  const auto before = loraSnapshot(m);
  const std::string path = l->file("bad.lora.gguf");
  // Every float of the tensor set to value, or its last one alone.
  auto fill = [](std::string name, float value, bool all) {
    return [name, value, all](GgufWriter& g) {
      WriterTensor& t = test::queuedTensor(g, name);
      for (size_t i = all ? 0 : t.data.size() - 4; i + 4 <= t.data.size(); i += 4)
        std::memcpy(t.data.data() + i, &value, 4);
    };
  };
  const std::string q = "blk.1.attn_q.weight";
  const struct {
    GgufValueRef alpha;
    std::function<void(GgufWriter&)> tweak;
    std::string message;
  } cases[] = {
      {gF32(std::nan("")), nullptr, "adaptateur LoRA refusé : « " + path + " » : adapter.lora.alpha vaut NaN"},
      {gF32(1e39), nullptr, "adapter.lora.alpha vaut +inf"},
      {gF32(0.0), nullptr, "adapter.lora.alpha vaut 0 (un nombre positif d'au plus 3.4e38 est attendu)"},
      {gI32(-8), nullptr, "adapter.lora.alpha vaut -8"},
      {nullptr, fill("output.weight.lora_b", INFINITY, false),
       "« " + path + " » : output.weight.lora_b contient une valeur non finie"},
      {gF32(8.0), fill("output.weight.lora_b", std::nanf(""), false),
       "output.weight.lora_b contient une valeur non finie"},
      // Finite factors, an overflowing product: 4e30 × 1e30 per term.
      {nullptr,
       [&](GgufWriter& g) {
         fill(q + ".lora_a", 1e30f, true)(g);
         fill(q + ".lora_b", 1e30f, true)(g);
       },
       "« " + path + " » : la correction de " + q + " (alpha / rang × lora_b · lora_a) dépasse les nombres finis"},
      // The largest alpha the scale can hold, with values of 8: each
      // product alone overflows.
      {gF32(3.4e38),
       [&](GgufWriter& g) {
         fill(q + ".lora_a", 8.0f, true)(g);
         fill(q + ".lora_b", 8.0f, true)(g);
       },
       "la correction de " + q},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    AdapterSpec bad;
    bad.mats = test::adapterTargets(m);
    bad.alpha = c.alpha;
    bad.tweak = c.tweak;
    test::writeAdapter(bad, path);
    const std::string err = test::errorOf([&] { applyLora(m, path); });
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(loraSnapshot(m), before);
  }
  // A large but sound correction is still attached.
  AdapterSpec large;
  large.mats = {{q, 64, 64}};
  large.alpha = gF32(1e30);
  test::writeAdapter(large, path);
  applyLora(m, path);
  EXPECT_NE(m.layers[1].wq.lora, nullptr);
}

// A file that covers no matrix of the model would change nothing while
// reporting success: a model file, an adapter of another model's names, a
// file with lone halves. Each is refused and the model keeps its adapters.
TEST(Lora, FilesCoveringNoMatrixAreRefused) {
  auto l = loraLoadWithGoodAdapter();
  InferenceModel& m = *l->model;
  const auto before = loraSnapshot(m);

  AdapterSpec other;
  other.mats = {{"blk.9.attn_q.weight", 64, 64}, {"blk.9.attn_k.weight", 64, 64}};
  test::writeAdapter(other, l->file("autre.lora.gguf"));
  AdapterSpec halves;
  halves.mats = {{"blk.0.attn_q.weight", 64, 64}};
  halves.tweak = [](GgufWriter& g) {
    test::queuedTensor(g, "blk.0.attn_q.weight.lora_b").name = "blk.0.attn_k.weight.lora_b";
  };
  test::writeAdapter(halves, l->file("moities.lora.gguf"));
  const struct {
    std::string path, message;
  } cases[] = {
      {l->file("m.gguf"),
       "« " + l->file("m.gguf") + " » est un modèle, pas un adaptateur (il contient token_embd.weight)"},
      {l->file("autre.lora.gguf"), "aucune de ses 2 paires lora_a et lora_b ne correspond à une matrice du modèle"},
      {l->file("moities.lora.gguf"), "ne contient aucune paire de tenseurs lora_a et lora_b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string err = test::errorOf([&] { applyLora(m, c.path); });
    EXPECT_NE(err.find("adaptateur LoRA refusé"), std::string::npos) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(loraSnapshot(m), before);
  }
}

TEST(Close, ClosedModelRefusesWorkButIsStillDescribed) {
  auto l = loraLoad(FixtureModel{});
  InferenceModelRef m = l->model;
  AdapterSpec a;
  a.mats = test::adapterTargets(*m);
  test::writeAdapter(a, l->file("a.lora.gguf"));
  auto ctx = newContext(m, 0, 4);
  eval(*ctx, {1, 2}, false);
  const std::string text = describe(*m);
  const int64_t params = paramCount(*m);
  close(*m);
  close(*m);  // a second close does nothing
  EXPECT_EQ(describe(*m), text);
  EXPECT_EQ(paramCount(*m), params);
  const std::function<void()> refused[] = {
      [&] { eval(*ctx, {3}, false); },
      [&] { eval(*ctx, {}, false); },
      [&] { evalPrompt(*ctx, {5}); },
      [&] { newContext(m, 0, 4); },
      [&] { embed(m, "texte", 512); },
      [&] { perplexity(m, "texte", 512); },
      [&] { applyLora(*m, l->file("a.lora.gguf")); },
  };
  for (size_t i = 0; i < std::size(refused); ++i) {
    try {
      refused[i]();
      ADD_FAILURE() << "opération " << i << " acceptée";
    } catch (const ModelError& e) {
      EXPECT_EQ(std::string(e.what()), "modèle fermé : fixture-llama") << i;
    }
  }
  EXPECT_EQ(nPast(*ctx), 2);  // evalPrompt cut nothing back
  removeLora(*m);
}

// close takes the forward-pass lock: while a pass holds it (here the test,
// multiplying by every weight matrix as a training step would), the
// mapping stays and the model stays open.
TEST(Close, WaitsForTheRunningEvaluation) {
  auto l = loraLoad(FixtureModel{});
  InferenceModelRef m = l->model;
  std::atomic<bool> started{false}, finished{false};
  std::thread closer;
  {
    auto lock = lockForwardPass();
    closer = std::thread([&] {
      started = true;
      close(*m);
      finished = true;
    });
    while (!started) std::this_thread::yield();
    std::vector<float> x(128, 0.5f), y(300);
    for (int rep = 0; rep < 50; ++rep)
      for (const LayerWeights& w : m->layers)
        for (const QMat* q : {&w.wq, &w.wk, &w.wv, &w.wo, &w.wGate, &w.wUp, &w.wDown})
          matmul(*q, x.data(), y.data(), 1);
    EXPECT_FALSE(m->closed.load());
    EXPECT_FALSE(finished.load());
    EXPECT_NE(m->layers[0].wq.data, nullptr);
  }
  closer.join();
  EXPECT_TRUE(m->closed.load());
  EXPECT_THROW(newContext(m, 0, 1), ModelError);
}

}  // namespace
}  // namespace varno::llm
