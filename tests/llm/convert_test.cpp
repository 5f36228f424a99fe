// Whole-model conversions on small fixture models: the types each tensor
// ends in, the values against an independent decode-and-encode and against
// numpy's merge, the merged model against the engine's own adapter, and
// the output that names its own input.
#include "llm/convert/convert.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "llm/gguf/reader.h"
#include "llm/gguf/writer.h"
#include "llm/model/forward.h"
#include "llm/model/lora.h"
#include "llm/quant/quantize.h"
#include "tests/llm/model/lora_fixture.h"
#include "tests/llm/model/model_fixture.h"
#include "tests/llm/test_util.h"

namespace varno::llm {
namespace convert_test {

using test::TempDir;

// A model whose rows hold 256 values (every block format fits), with one
// extra matrix of rows of 100 values and general.file_type set.
test::FixtureModel convertFixture(GgmlType type = GgmlType::gtF16) {
  test::FixtureModel s;
  s.type = type;
  s.dim = 256;
  s.hidden = 256;
  s.nHeads = 4;
  s.nKvHeads = 2;
  s.vocab = 260;
  s.tweak = [](GgufWriter& w) {
    setKV(w, "general.file_type", gU32(1));
    std::vector<float> x(300);
    for (size_t i = 0; i < x.size(); ++i) x[i] = float(std::sin(double(i)));
    addTensorF32(w, "extra.weight", {100, 3}, x, GgmlType::gtF32);
  };
  return s;
}

std::string convertWrite(const TempDir& dir, const std::string& name, const test::FixtureModel& s) {
  const std::string path = dir.file(name);
  test::ModelFixtureWriter(s).write(path);
  return path;
}

std::string convertBytes(const GgufTensorInfo& t) {
  return std::string(reinterpret_cast<const char*>(t.data), size_t(byteSize(t)));
}

struct QuantCase {
  GgmlType type;
  bool keep;
  GgmlType sensitive, others;
};

TEST(ConvertQuantize, TypesValuesAndLayout) {
  TempDir dir;
  const std::string src = convertWrite(dir, "src.gguf", convertFixture());
  const QuantCase cases[] = {
      {GgmlType::gtQ4_K, true, GgmlType::gtQ8_0, GgmlType::gtQ4_K},
      {GgmlType::gtQ4_K, false, GgmlType::gtQ4_K, GgmlType::gtQ4_K},
      {GgmlType::gtF16, true, GgmlType::gtF16, GgmlType::gtF16},
      {GgmlType::gtQ4_0, true, GgmlType::gtQ8_0, GgmlType::gtQ4_0},
      {GgmlType::gtBF16, true, GgmlType::gtBF16, GgmlType::gtBF16},
  };
  GgufFileRef in = openGguf(src);
  for (const QuantCase& c : cases) {
    SCOPED_TRACE(ggmlTypeName(c.type) + (c.keep ? " garder" : ""));
    const std::string dst = dir.file("out.gguf");
    quantizeModel(src, dst, c.type, c.keep);
    GgufFileRef out = openGguf(dst);
    // Metadata: every key but general.alignment, same order and values.
    std::vector<std::string> keysIn, keysOut;
    for (const auto& [k, v] : in->metadata) keysIn.push_back(k);
    for (const auto& [k, v] : out->metadata) keysOut.push_back(k);
    EXPECT_EQ(keysOut, keysIn);
    EXPECT_EQ(getInt(*out, "general.file_type", -1), 1);
    ASSERT_EQ(out->tensors.size(), in->tensors.size());
    auto it = out->tensors.begin();
    for (const auto& [name, ti] : in->tensors) {
      const GgufTensorInfo& to = (it++)->second;
      ASSERT_EQ(to.name, name);
      EXPECT_EQ(to.dims, ti.dims) << name;
      if (ti.dims.size() < 2) {
        EXPECT_EQ(to.type, ti.type) << name;
        EXPECT_EQ(convertBytes(to), convertBytes(ti)) << name;
        continue;
      }
      GgmlType want = name == "extra.weight"                                   ? GgmlType::gtF16
                      : name == "token_embd.weight" || name == "output.weight" ? c.sensitive
                                                                               : c.others;
      if (name == "extra.weight" && (c.others == GgmlType::gtF16 || c.others == GgmlType::gtBF16)) want = c.others;
      EXPECT_EQ(to.type, want) << name;
      // The bytes are the input's values decoded and encoded again.
      EXPECT_EQ(convertBytes(to), [&] {
        const std::vector<uint8_t> b = quantize(want, tensorF32(*in, name));
        return std::string(b.begin(), b.end());
      }()) << name;
    }
  }
}

// The output may name the input: the same path, a hard link, a symbolic
// link. The input's mapping keeps the old file while its replacement is
// written beside it.
TEST(ConvertQuantize, OutputMayNameTheInput) {
  TempDir dir;
  const std::string src = convertWrite(dir, "m.gguf", convertFixture());
  const std::string original = test::readAll(src);
  const std::vector<float> emb = tensorF32(*openGguf(src), "token_embd.weight");
  auto expectConverted = [&](const std::string& path) {
    GgufFileRef g = openGguf(path);
    EXPECT_EQ(g->tensors.find("blk.0.attn_q.weight")->type, GgmlType::gtQ8_0);
    const std::vector<float> got = tensorF32(*g, "token_embd.weight");
    const std::vector<uint8_t> b = quantize(GgmlType::gtQ8_0, emb);
    EXPECT_EQ(got, dequantRow(GgmlType::gtQ8_0, b.data(), int64_t(emb.size())));
  };

  quantizeModel(src, src, GgmlType::gtQ8_0, true);
  expectConverted(src);

  test::writeAll(src, original);
  const std::string hard = dir.file("dur.gguf");
  ASSERT_EQ(::link(src.c_str(), hard.c_str()), 0);
  quantizeModel(hard, hard, GgmlType::gtQ8_0, true);
  expectConverted(hard);
  EXPECT_EQ(test::readAll(src), original);  // the other name keeps the old file

  const std::string sym = dir.file("lien.gguf");
  ASSERT_EQ(::symlink(src.c_str(), sym.c_str()), 0);
  quantizeModel(src, sym, GgmlType::gtQ8_0, true);
  EXPECT_TRUE(std::filesystem::is_symlink(sym));
  expectConverted(src);

  // A merge whose output is its adapter or its base.
  test::writeAll(src, original);
  const std::string ad = dir.file("ad.gguf");
  test::AdapterSpec spec;
  spec.mats = {{"blk.0.attn_q.weight", 256, 256}};
  test::writeAdapter(spec, ad);
  mergeLora(src, ad, ad, GgmlType::gtF32);
  const std::vector<float> merged = tensorF32(*openGguf(ad), "blk.0.attn_q.weight");
  EXPECT_NE(merged, tensorF32(*openGguf(src), "blk.0.attn_q.weight"));
  test::writeAdapter(spec, ad);
  mergeLora(src, ad, src, GgmlType::gtF32);
  EXPECT_EQ(tensorF32(*openGguf(src), "blk.0.attn_q.weight"), merged);
}

// A conversion that fails writes nothing and leaves an old output as it was.
TEST(ConvertQuantize, FailureKeepsTheOldOutput) {
  TempDir dir;
  const std::string src = convertWrite(dir, "m.gguf", convertFixture());
  const std::string dst = dir.file("sortie.gguf");
  // An encoder that does not exist fails before the write.
  EXPECT_NE(test::errorOf([&] { quantizeModel(src, dst, GgmlType::gtQ2_K, false); }), "(aucune erreur)");
  EXPECT_FALSE(std::filesystem::exists(dst));
  test::writeAll(dst, "ancien");
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child may write 64 KiB: the model is larger, its write fails midway.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {65536, 65536};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    try {
      quantizeModel(src, dst, GgmlType::gtQ8_0, true);
    } catch (const GgufError&) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(test::readAll(dst), "ancien");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 2);
}

// ---------------------------------------------------------------------------

struct MergeSetup {
  TempDir dir;
  std::string base, twin, adapter;
  InferenceModelRef model;
  std::vector<test::AdapterMat> mats;

  explicit MergeSetup(GgmlType type = GgmlType::gtF32, test::AdapterSpec spec = {}) {
    base = dir.file("base.gguf");
    twin = dir.file("twin.gguf");
    test::FixtureModel s = convertFixture(type);
    s.dim = 64;
    s.hidden = 96;
    s.tweak = nullptr;
    test::ModelFixtureWriter(s).write(base, twin);
    model = loadModel(base, 0, false);
    mats = test::adapterTargets(*model);
    adapter = dir.file("ad.gguf");
    if (spec.mats.empty()) spec.mats = mats;
    test::writeAdapter(spec, adapter);
  }
};

TEST(ConvertMerge, MatchesNumpyAndTheEngine) {
  test::AdapterSpec spec;
  spec.alpha = gF32(24.0);
  MergeSetup m(GgmlType::gtF32, spec);
  const std::string merged = m.dir.file("fusion.gguf");
  mergeLora(m.base, m.adapter, merged, GgmlType::gtF32);

  // numpy's W + alpha / r · B @ A, within 1e-6.
  const std::string ref = m.dir.file("merged.gguf");
  const std::string cmd = "/usr/bin/python3 '" + std::string(KBVARNO_TEST_LLM_DIR) + "/model/lora_merge.py' '" +
                          m.twin + "' '" + ref + "' '" + m.adapter + "'";
  ASSERT_FALSE(test::commandOutput(cmd).empty());
  GgufFileRef got = openGguf(merged), want = openGguf(ref), base = openGguf(m.base);
  for (const auto& [name, ti] : want->tensors) {
    const std::vector<float> g = tensorF32(*got, name), w = tensorF32(*want, name);
    ASSERT_EQ(g.size(), w.size()) << name;
    for (size_t i = 0; i < g.size(); ++i) ASSERT_NEAR(g[i], w[i], 1e-6) << name << " " << i;
    // Untouched tensors keep their bytes.
    if (ti.dims.size() < 2) {
      EXPECT_EQ(convertBytes(*got->tensors.find(name)), convertBytes(*base->tensors.find(name))) << name;
    }
  }
  EXPECT_FALSE(has(*got, "adapter.lora.alpha"));

  // The merged model's logits are the base's with the adapter applied.
  applyLora(*m.model, m.adapter);
  const std::vector<int64_t> toks{1, 5, 9, 200, 17};
  std::vector<float> withLora = eval(*newContext(m.model, 0, 8), toks, true);
  std::vector<float> fromMerge = eval(*newContext(loadModel(merged, 0, false), 0, 8), toks, true);
  ASSERT_EQ(withLora.size(), fromMerge.size());
  for (size_t i = 0; i < withLora.size(); ++i) ASSERT_NEAR(fromMerge[i], withLora[i], 1e-4) << i;
}

TEST(ConvertMerge, ZeroAdapterDefaultAlphaAndTypes) {
  // B all zero: the base re-encoded, whatever the type.
  test::AdapterSpec zero;
  zero.tweak = [](GgufWriter& w) {
    for (WriterTensor& t : w.tensors)
      if (t.name.size() > 7 && t.name.compare(t.name.size() - 7, 7, ".lora_b") == 0)
        std::fill(t.data.begin(), t.data.end(), uint8_t(0));
  };
  MergeSetup z(GgmlType::gtQ8_0, zero);
  const std::string out = z.dir.file("z.gguf");
  mergeLora(z.base, z.adapter, out, GgmlType::gtQ8_0);
  GgufFileRef b = openGguf(z.base), o = openGguf(out);
  for (const auto& [name, ti] : b->tensors) {
    const GgufTensorInfo& to = *o->tensors.find(name);
    EXPECT_EQ(to.type, ti.type) << name;
    EXPECT_EQ(convertBytes(to), convertBytes(ti)) << name;  // Q8_0 of its own decode is itself
  }

  // No alpha: 16, so rank 8 scales by 2. Q2_K merges to F16; the others keep their type.
  test::AdapterSpec r8;
  r8.rank = 8;
  r8.mats = {{"blk.1.ffn_up.weight", 96, 64}};
  MergeSetup m(GgmlType::gtQ4_0, r8);
  mergeLora(m.base, m.adapter, out, GgmlType::gtQ2_K);
  GgufFileRef base = openGguf(m.base), ad = openGguf(m.adapter), got = openGguf(out);
  std::vector<float> W = tensorF32(*base, "blk.1.ffn_up.weight");
  const std::vector<float> A = tensorF32(*ad, "blk.1.ffn_up.weight.lora_a"),
                           B = tensorF32(*ad, "blk.1.ffn_up.weight.lora_b");
  for (int i = 0; i < 96; ++i)
    for (int j = 0; j < 8; ++j)
      for (int u = 0; u < 64; ++u) W[size_t(i * 64 + u)] += A[size_t(j * 64 + u)] * (B[size_t(i * 8 + j)] * 2.0f);
  const std::vector<uint8_t> enc = quantize(GgmlType::gtF16, W);
  EXPECT_EQ(got->tensors.find("blk.1.ffn_up.weight")->type, GgmlType::gtF16);
  EXPECT_EQ(convertBytes(*got->tensors.find("blk.1.ffn_up.weight")), std::string(enc.begin(), enc.end()));
  EXPECT_EQ(got->tensors.find("blk.0.ffn_up.weight")->type, GgmlType::gtQ4_0);
  EXPECT_EQ(convertBytes(*got->tensors.find("blk.0.ffn_up.weight")),
            convertBytes(*base->tensors.find("blk.0.ffn_up.weight")));
}

// Adapters whose sizes do not fit their matrix, and an adapter of the
// embedding, are refused with the tensor's name, and nothing is written.
TEST(ConvertMerge, RefusesMisfitAdapters) {
  struct Case {
    const char* what;
    std::function<void(GgufWriter&)> tweak;
    const char* expect;
  };
  auto dims = [](const char* name, std::vector<int64_t> d) {
    return [name = std::string(name), d](GgufWriter& w) {
      WriterTensor& t = test::queuedTensor(w, name);
      t.dims = d;
    };
  };
  const std::string q = "blk.0.attn_q.weight";
  const Case cases[] = {
      {"A 1-D", dims("blk.0.attn_q.weight.lora_a", {64 * 4}), "lora_a de dimensions {256}"},
      {"rank 0", dims("blk.0.attn_q.weight.lora_a", {64, 0}), "lora_a"},
      {"A wide", dims("blk.0.attn_q.weight.lora_a", {32, 8}), "lora_a de dimensions {32, 8}"},
      {"B short", dims("blk.0.attn_q.weight.lora_b", {4, 32}), "lora_b de dimensions {4, 32}, {4, 64}"},
      {"B rank", dims("blk.0.attn_q.weight.lora_b", {2, 128}), "lora_b"},
      {"embedding",
       [](GgufWriter& w) {
         addTensorF32(w, "token_embd.weight.lora_a", {64, 1}, std::vector<float>(64, 0.f), GgmlType::gtF32);
         addTensorF32(w, "token_embd.weight.lora_b", {1, 260}, std::vector<float>(260, 0.f), GgmlType::gtF32);
       },
       "token_embd.weight"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::AdapterSpec spec;
    spec.mats = {{q, 64, 64}};
    spec.tweak = c.tweak;
    MergeSetup m(GgmlType::gtF32, spec);
    const std::string out = m.dir.file("out.gguf");
    const std::string err = test::errorOf([&] { mergeLora(m.base, m.adapter, out, GgmlType::gtQ8_0); });
    EXPECT_NE(err.find(c.expect), std::string::npos) << err;
    EXPECT_NE(err.find(c.what == std::string("embedding") ? "token_embd" : q), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// An adapter that covers no tensor of the base, and a model given as
// adapter, would write a copy of the base reported as merged: refused, and
// nothing is written.
TEST(ConvertMerge, RefusesFilesCoveringNoTensor) {
  test::AdapterSpec other;
  other.mats = {{"blk.7.attn_q.weight", 64, 64}};
  MergeSetup m(GgmlType::gtF32, other);
  const struct {
    std::string adapter, expect;
  } cases[] = {
      {m.adapter, "aucune de ses 1 paires lora_a et lora_b ne correspond à une matrice du modèle « " + m.base + " »"},
      {m.twin, "« " + m.twin + " » est un modèle, pas un adaptateur"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.adapter);
    const std::string out = m.dir.file("out.gguf");
    const std::string err = test::errorOf([&] { mergeLora(m.base, c.adapter, out, GgmlType::gtQ8_0); });
    EXPECT_NE(err.find(c.expect), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// A merge never writes a model that is not finite: an alpha or adapter
// values that are not, or finite factors whose products overflow. The
// file at the output path stays as it was.
TEST(ConvertMerge, NonFiniteAdaptersAndResultsWriteNothing) {
  const std::string q = "blk.0.attn_q.weight";
  auto fill = [](std::string name, float value) {
    return [name, value](GgufWriter& w) {
      WriterTensor& t = test::queuedTensor(w, name);
      for (size_t i = 0; i + 4 <= t.data.size(); i += 4) std::memcpy(t.data.data() + i, &value, 4);
    };
  };
  const struct {
    const char* what;
    GgufValueRef alpha;
    std::function<void(GgufWriter&)> tweak;
    const char* expect;
  } cases[] = {
      {"alpha NaN", gF32(std::nan("")), nullptr, "adapter.lora.alpha vaut NaN"},
      {"alpha négatif", gF32(-1.0), nullptr, "adapter.lora.alpha vaut -1"},
      {"B infini", nullptr, fill(q + ".lora_b", INFINITY), "blk.0.attn_q.weight.lora_b contient une valeur non finie"},
      {"produit hors limites", nullptr,
       [&](GgufWriter& w) {
         fill(q + ".lora_a", 1e30f)(w);
         fill(q + ".lora_b", 1e30f)(w);
       },
       "fusion LoRA refusée : blk.0.attn_q.weight fusionné contient une valeur non finie"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::AdapterSpec spec;
    spec.mats = {{q, 64, 64}};
    spec.alpha = c.alpha;
    spec.tweak = c.tweak;
    MergeSetup m(GgmlType::gtF32, spec);
    const std::string out = m.dir.file("out.gguf");
    test::writeAll(out, std::string("ancien"));
    const std::string err = test::errorOf([&] { mergeLora(m.base, m.adapter, out, GgmlType::gtF32); });
    EXPECT_NE(err.find(c.expect), std::string::npos) << err;
    EXPECT_EQ(test::readAll(out), "ancien");
  }
}

}  // namespace convert_test
}  // namespace varno::llm

namespace varno::llm {
namespace convert_test {

// Every type a conversion writes, read by two outside readers: gguf-py's
// numpy decoders give our decoded values bit for bit, and
// @huggingface/gguf parses every output.
TEST(ConvertPeers, GgufPyAndHuggingFaceReadEveryOutput) {
  const std::string peers = KBVARNO_TEST_PEERS;
  if (!std::filesystem::exists(peers + "/gguf-py/gguf"))
    GTEST_SKIP() << "gguf-py absent (" << peers << "/gguf-py) : lancer scripts/setup.sh";
  TempDir dir;
  const std::string src = convertWrite(dir, "src.gguf", convertFixture());
  std::vector<std::string> outputs;
  const GgmlType types[] = {GgmlType::gtF32,  GgmlType::gtF16,  GgmlType::gtBF16, GgmlType::gtQ8_0,
                            GgmlType::gtQ4_0, GgmlType::gtQ4_1, GgmlType::gtQ5_0, GgmlType::gtQ5_1,
                            GgmlType::gtQ4_K, GgmlType::gtQ5_K, GgmlType::gtQ6_K};
  for (GgmlType t : types) {
    outputs.push_back(dir.file("q_" + ggmlTypeName(t) + ".gguf"));
    quantizeModel(src, outputs.back(), t, false);
  }
  test::AdapterSpec spec;
  spec.mats = {{"blk.0.attn_q.weight", 256, 256}, {"extra.weight", 3, 100}};
  spec.alpha = gF32(8.0);
  test::writeAdapter(spec, dir.file("ad.gguf"));
  outputs.push_back(dir.file("fusion.gguf"));
  mergeLora(src, dir.file("ad.gguf"), outputs.back(), GgmlType::gtQ5_K);

  std::string args = "'" + peers + "'";
  size_t tensors = 0;
  for (const std::string& out : outputs) {
    GgufFileRef g = openGguf(out);
    for (const auto& [name, ti] : g->tensors) {
      const std::vector<float> v = tensorF32(*g, name);
      test::writeAll(out + "." + name + ".f32", v.data(), v.size() * sizeof(float));
      ++tensors;
    }
    args += " '" + out + "'";
    // @huggingface/gguf: the header and every tensor, no error.
    const std::string js = test::commandOutput("node '" + std::string(KBVARNO_TEST_LLM_DIR) +
                                               "/gguf/js_readers.mjs' '" + peers + "' '" + out + "'");
    const std::string hf = js.substr(0, js.find("== hyllama"));
    EXPECT_NE(hf.find("== @huggingface/gguf\nheader 3 " + std::to_string(g->tensors.size())), std::string::npos)
        << out << "\n"
        << hf;
    EXPECT_EQ(hf.find("erreur"), std::string::npos) << hf;
  }
  const std::string py =
      test::commandOutput("/usr/bin/python3 '" + std::string(KBVARNO_TEST_LLM_DIR) + "/convert_peers.py' " + args);
  size_t ok = 0;
  std::istringstream lines(py);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.rfind("ok ", 0), 0u) << line;
    ok += line.rfind("ok ", 0) == 0;
  }
  EXPECT_EQ(ok, tensors) << py;
}

}  // namespace convert_test
}  // namespace varno::llm
