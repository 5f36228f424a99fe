// Loading a model: the defaults of the hyper-parameters, the rotary table,
// tied output, the formats refused, and every shape that disagrees with
// the hyper-parameters refused with the tensor's or the key's name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "llm/model/model.h"
#include "llm/parallel/pool.h"
#include "tests/llm/model/model_fixture.h"

namespace varno::llm {
namespace {

using test::FixtureModel;
using test::TempDir;

// Writes small fixture models with one thing altered, loads them, and checks either the resulting
// configuration or the start of the error text. Most tests set omit or tweak on a FixtureModel and
// go through loadFixture, or through loadError when a refusal is expected. Tests that patch the
// raw file or look at the thread count call loadModel themselves. The temporary directory belongs
// to loadFixture and ends with it, while the returned model is still read afterwards.
InferenceModelRef loadFixture(const FixtureModel& s, const std::string& file = "m.gguf") {
  TempDir dir;
  test::writeModel(s, dir.file(file));
  return loadModel(dir.file(file), 0, false);
}

std::string loadError(const FixtureModel& s) {
  return test::errorOf([&] { loadFixture(s); });
}

// Replaces a queued tensor by zero bytes of another type and shape.
void retype(GgufWriter& w, const std::string& name, GgmlType t, std::vector<int64_t> dims) {
  // A name that matches no tensor changes nothing and raises no error, so a misspelt one shows up
  // only as a wrong message in the test.
  for (WriterTensor& wt : w.tensors)
    if (wt.name == name) {
      wt.type = t;
      wt.dims = dims;
      // The byte count must follow the new type and shape: F32 with dims {128, 32} takes 512 * 32
      // = 16384 bytes, and a vector counts as one row.
      wt.data.assign(size_t(rowBytes(t, dims[0]) * (dims.size() > 1 ? dims[1] : 1)), 0);
    }
}

TEST(LoadModel, ReadsTheHyperParametersAndTheirDefaults) {
  FixtureModel s;
  s.nKvHeads = 4;  // the default of head_count_kv must then fit the shapes
  // arch keeps its value, so the remaining keys still carry the llama. prefix although the
  // architecture key is gone.
  s.omit = {"general.architecture", "general.name", "llama.attention.head_count_kv", "llama.feed_forward_length",
            "llama.context_length"};
  auto m = loadFixture(s, "sans.nom.gguf");
  const ModelConfig& c = m->config;
  EXPECT_EQ(c.arch, "llama");
  // With no general.name the file's own name is used, extension included.
  EXPECT_EQ(c.name, "sans.nom.gguf");
  EXPECT_EQ(c.nKvHeads, 4);
  EXPECT_EQ(c.headDim, 16);
  EXPECT_EQ(c.hidden, 128);
  // The fixture's own context is 64, so 2048 can only come from the loader's default.
  EXPECT_EQ(c.context, 2048);
  EXPECT_EQ(c.ropeDim, 16);
  EXPECT_FALSE(c.neox);
  EXPECT_FALSE(c.tied);
  EXPECT_EQ(c.vocab, 300);
  EXPECT_EQ(m->layers.size(), 2u);
  // The fixture writes biases for qwen2 only; an absent bias stays an empty vector.
  EXPECT_TRUE(m->layers[0].bq.empty());

  FixtureModel q;
  q.arch = "qwen2";
  q.tied = true;
  q.tweak = [](GgufWriter& w) { setKV(w, "qwen2.vocab_size", gU32(999)); };
  auto t = loadFixture(q);
  EXPECT_TRUE(t->config.neox);
  EXPECT_TRUE(t->config.tied);
  EXPECT_EQ(t->config.vocab, 300);  // the embedding's rows, not the key
  // Equal pointers show that the tied output views the embedding's data and holds no copy of it.
  EXPECT_EQ(t->output.data, t->tokEmbd.data);
  EXPECT_EQ(t->output.rows, t->tokEmbd.rows);
  EXPECT_EQ(t->output.type, t->tokEmbd.type);
  // Two key/value heads of 16.
  EXPECT_EQ(t->layers[1].bk.size(), 32u);
}

TEST(LoadModel, RotaryTableWithAndWithoutFactors) {
  // A head of 16 rotates 8 pairs. No factors and 8 factors are the plain cases; 5 does not match
  // the pairs, and such a tensor is expected to be ignored.
  for (int64_t factors : {0, 8, 5}) {
    FixtureModel s;
    s.tweak = [&](GgufWriter& w) {
      if (factors)
        addTensorF32(w, "rope_freqs.weight", {factors}, std::vector<float>(size_t(factors), 4.0f), GgmlType::gtF32);
    };
    auto m = loadFixture(s);
    ASSERT_EQ(m->ropeFreqs.size(), 8u);
    const double div = factors == 8 ? 4.0 : 1.0;
    EXPECT_EQ(m->ropeFreqs[0], float(1.0 / div));
    // The second pair turns at 10000^(-2/16), about 0.316, or about 0.079 once divided by the
    // factor 4. Dividing in double and rounding once to float is what makes the exact comparison
    // hold.
    EXPECT_EQ(m->ropeFreqs[1], float(std::pow(10000.0, -2.0 / 16) / div)) << factors;
  }
}

TEST(LoadModel, ArchitecturesAndFormatsRefused) {
  const std::string archMsg = " (pris en charge : llama, mistral, qwen2, qwen3)";
  FixtureModel gpt;
  // The other keys were already written under llama., so the refusal has to come from the
  // architecture's name alone.
  gpt.tweak = [](GgufWriter& w) { setKV(w, "general.architecture", gStr("gpt2")); };
  EXPECT_EQ(loadError(gpt), "architecture non prise en charge : gpt2" + archMsg);

  FixtureModel granite;
  granite.arch = "granite";
  // granite loads although the message's list does not name it; adding the logit_scale key below
  // is enough to have it refused.
  EXPECT_EQ(loadFixture(granite)->config.arch, "granite");
  granite.tweak = [](GgufWriter& w) { setKV(w, "granite.logit_scale", gF32(8.0)); };
  EXPECT_EQ(loadError(granite), "architecture non prise en charge : granite" + archMsg);

  FixtureModel missing;
  missing.omit = {"blk.1.ffn_up.weight"};
  EXPECT_EQ(loadError(missing), "tenseur manquant : blk.1.ffn_up.weight");
  // The assignment replaces the set, so the tensor dropped just before is back in this file.
  missing.omit = {"output_norm.weight"};
  EXPECT_EQ(loadError(missing), "tenseur manquant : output_norm.weight");

  for (GgmlType t : {GgmlType::gtQ8_1, GgmlType::gtI32}) {
    FixtureModel s;
    // The shape stays the right one for attn_q, 4 * 16 = 64 rows of 64, which leaves the type as
    // the only fault.
    s.tweak = [&](GgufWriter& w) { retype(w, "blk.0.attn_q.weight", t, {64, 64}); };
    EXPECT_EQ(loadError(s), "format " + ggmlTypeName(t) + " non pris en charge (blk.0.attn_q.weight)");
  }
  FixtureModel half;  // a norm stored as F16 is decoded
  half.tweak = [](GgufWriter& w) {
    for (WriterTensor& wt : w.tensors)
      if (wt.name == "output_norm.weight") {
        wt.type = GgmlType::gtF16;
        // 0.5 is exact in F16, so the decoded vector can be compared for equality. The dims stay
        // as they were, 64 values.
        wt.data = quantize(GgmlType::gtF16, std::vector<float>(64, 0.5f));
      }
  };
  EXPECT_EQ(loadFixture(half)->outputNorm, std::vector<float>(64, 0.5f));
}

TEST(LoadModel, ShapesThatDisagreeWithTheHyperParameters) {
  // Each case alters one key or tensor of the default fixture: 4 query heads of 16, 2 key/value
  // heads, dim 64, hidden 128. A key_length of 8, for instance, asks for 4 * 8 = 32 rows in attn_q
  // where the file has 64, and one of 2^62 times 4 heads no longer fits 64 bits.
  const struct {
    const char* what;
    std::function<void(GgufWriter&)> tweak;
    std::string message;  // the start of it
  } cases[] = {
      {"heads not a multiple of kv heads", [](GgufWriter& w) { setKV(w, "llama.attention.head_count_kv", gU32(3)); },
       "nombre de têtes invalide : 4 têtes de requête, 3 têtes clé/valeur"},
      {"no kv head", [](GgufWriter& w) { setKV(w, "llama.attention.head_count_kv", gU32(0)); },
       "nombre de têtes invalide"},
      {"no head", [](GgufWriter& w) { setKV(w, "llama.attention.head_count", gU32(0)); }, "nombre de têtes invalide"},
      {"odd rope", [](GgufWriter& w) { setKV(w, "llama.rope.dimension_count", gU32(15)); },
       "dimension de rotation invalide : 15"},
      {"rope wider than a head", [](GgufWriter& w) { setKV(w, "llama.rope.dimension_count", gU32(18)); },
       "dimension de rotation invalide : 18"},
      {"hidden", [](GgufWriter& w) { setKV(w, "llama.feed_forward_length", gU32(100)); },
       "forme inattendue pour blk.0.ffn_gate.weight : 100 × 64 attendu, 128 × 64 trouvé"},
      {"dim", [](GgufWriter& w) { setKV(w, "llama.embedding_length", gU32(32)); },
       "forme inattendue pour token_embd.weight"},
      {"head width", [](GgufWriter& w) { setKV(w, "llama.attention.key_length", gU32(8)); },
       "forme inattendue pour blk.0.attn_q.weight"},
      {"overflow", [](GgufWriter& w) { setKV(w, "llama.attention.key_length", gU64(int64_t(1) << 62)); },
       "dimensions du modèle trop grandes"},
      {"context", [](GgufWriter& w) { setKV(w, "llama.context_length", gI32(-1)); }, "longueur de contexte invalide"},
      {"bias",
       [](GgufWriter& w) { addTensorF32(w, "blk.1.attn_k.bias", {10}, std::vector<float>(10), GgmlType::gtF32); },
       "forme inattendue pour blk.1.attn_k.bias : 32 valeurs attendues, 10 trouvées"},
      {"q norm",
       [](GgufWriter& w) {
         // 64 would fit all the heads together, but the norm covers one head, 16 values. The arch
         // here is llama, so the tensor is checked wherever it is present, not for qwen3 alone.
         addTensorF32(w, "blk.0.attn_q_norm.weight", {64}, std::vector<float>(64), GgmlType::gtF32);
       },
       "forme inattendue pour blk.0.attn_q_norm.weight"},
      {"norm", [](GgufWriter& w) { retype(w, "blk.1.ffn_norm.weight", GgmlType::gtF32, {63}); },
       "forme inattendue pour blk.1.ffn_norm.weight"},
      {"down",
       [](GgufWriter& w) {
         // The right dims are {128, 64}; halving the second leaves 32 rows where dim asks for 64.
         retype(w, "blk.1.ffn_down.weight", GgmlType::gtF32, {128, 32});
       },
       "forme inattendue pour blk.1.ffn_down.weight"},
      {"output",
       [](GgufWriter& w) {
         // One row short of the 300 of the embedding, which sets the vocabulary.
         retype(w, "output.weight", GgmlType::gtF32, {64, 299});
       },
       "forme inattendue pour output.weight"},
  };
  for (const auto& c : cases) {
    FixtureModel s;
    s.tweak = c.tweak;
    const std::string got = loadError(s);
    // Only the start is compared, so a case may stop before details that follow. substr cuts at
    // the end of a shorter message, which then fails the comparison without throwing.
    EXPECT_EQ(got.substr(0, c.message.size()), c.message) << c.what << ": " << got;
  }
}

// Sets the f16 at byte `at` of the queued tensor to a NaN, or its f32 when
// f32 is set.
std::function<void(GgufWriter&)> poison(std::string name, size_t at, bool f32 = false) {
  // Captured by value, since the returned function runs long after poison's own arguments are
  // gone. The caller must keep at plus 2 bytes, or 4 for an f32, within the tensor; nothing here
  // checks it.
  return [name, at, f32](GgufWriter& w) {
    for (WriterTensor& wt : w.tensors)
      if (wt.name == name) {
        if (f32) {
          const float nan = std::nanf("");
          std::memcpy(wt.data.data() + at, &nan, 4);
        } else {
          // Little-endian 0x7e00: all exponent bits set and a non-zero mantissa, which is a NaN in
          // half precision.
          wt.data[at] = 0x00, wt.data[at + 1] = 0x7e;
        }
      }
  };
}

// Float hyper-parameters and weights that would make every answer NaN are
// refused at load with the key's or the tensor's name; the quantised
// types are judged by their block scales.
TEST(LoadModel, NonFiniteParametersAndWeightsAreRefused) {
  // The offsets aim at places a partial scan would pass over. A Q8_0 block is 34 bytes with its
  // scale first, and 300 rows of 64 make 600 blocks, so 34 * 599 is the scale of the last one. A
  // Q4_K block is 144 bytes with dmin at byte 2, and a Q6_K block is 210 with its scale at byte
  // 208. In the F16 embedding, 2 * 299 * 64 is the first value of the last row.
  const struct {
    const char* what;
    GgmlType type;
    // 256 for the K types, whose blocks hold 256 values: a row of 64 would not fill one.
    int64_t dim;
    std::function<void(GgufWriter&)> tweak;
    std::string message;
  } cases[] = {
      {"eps NaN", GgmlType::gtF32, 64,
       [](GgufWriter& w) { setKV(w, "llama.attention.layer_norm_rms_epsilon", gF32(std::nan(""))); },
       "epsilon de normalisation invalide : NaN (llama.attention.layer_norm_rms_epsilon"},
      {"eps negative", GgmlType::gtF32, 64,
       [](GgufWriter& w) { setKV(w, "llama.attention.layer_norm_rms_epsilon", gF32(-1e-5)); },
       "epsilon de normalisation invalide : -1e-05 (llama.attention.layer_norm_rms_epsilon"},
      {"rope base NaN", GgmlType::gtF32, 64,
       [](GgufWriter& w) { setKV(w, "llama.rope.freq_base", gF32(std::nan(""))); },
       "base de rotation invalide : NaN (llama.rope.freq_base"},
      {"rope base zero", GgmlType::gtF32, 64, [](GgufWriter& w) { setKV(w, "llama.rope.freq_base", gF32(0.0)); },
       "base de rotation invalide : 0 (llama.rope.freq_base"},
      {"f32 matrix", GgmlType::gtF32, 64, poison("blk.1.ffn_down.weight", 4 * 1000, true),
       "poids non finis (NaN ou infini) dans blk.1.ffn_down.weight"},
      {"f16 embedding", GgmlType::gtF16, 64, poison("token_embd.weight", 2 * 299 * 64),
       "poids non finis (NaN ou infini) dans token_embd.weight"},
      {"q8_0 scale of the last block", GgmlType::gtQ8_0, 64, poison("output.weight", 34 * (300 * 2 - 1)),
       "poids non finis (NaN ou infini) dans output.weight"},
      {"q4_k dmin", GgmlType::gtQ4_K, 256, poison("blk.0.attn_v.weight", 144 * 3 + 2),
       "poids non finis (NaN ou infini) dans blk.0.attn_v.weight"},
      {"q6_k scale", GgmlType::gtQ6_K, 256, poison("blk.1.ffn_gate.weight", 210 * 5 + 208),
       "poids non finis (NaN ou infini) dans blk.1.ffn_gate.weight"},
      {"norm vector", GgmlType::gtF32, 64, poison("blk.0.ffn_norm.weight", 4 * 7, true),
       "poids non finis (NaN ou infini) dans blk.0.ffn_norm.weight"},
  };
  for (const auto& c : cases) {
    FixtureModel s;
    s.type = c.type;
    s.dim = c.dim;
    // Twice dim is still a whole number of blocks, as the rows of ffn_down, hidden values long,
    // require.
    s.hidden = c.dim * 2;
    s.tweak = c.tweak;
    const std::string got = loadError(s);
    EXPECT_EQ(got.substr(0, c.message.size()), c.message) << c.what << ": " << got;
  }
  // The same files unpoisoned load, so each case fails for its own fault.
  for (GgmlType t : {GgmlType::gtQ8_0, GgmlType::gtQ4_K, GgmlType::gtQ6_K}) {
    FixtureModel s;
    s.type = t;
    // Both widths are 256 so that rows of either length fill whole blocks in all three types.
    s.dim = s.hidden = 256;
    EXPECT_NO_THROW(loadFixture(s)) << ggmlTypeName(t);
  }
}

// A file of a GGUF version past 3 has a layout nothing here knows.
TEST(LoadModel, FutureGgufVersionsAreRefused) {
  TempDir dir;
  test::writeModel(FixtureModel{}, dir.file("m.gguf"));
  std::string bytes = test::readAll(dir.file("m.gguf"));
  // Version 4 passes the reader (same layout) but not the loader; a later
  // one stops at the reader.
  const std::pair<uint32_t, std::string> cases[] = {
      {4u, "version GGUF non prise en charge : 4 (versions 2 et 3 lues)"},
      {4294967295u, "version GGUF non prise en charge : 4294967295 (versions 2 à 4 lues)"},
  };
  // The second value is the largest 32-bit one; the message must print it unsigned, not as -1.
  for (const auto& [v, msg] : cases) {
    // The version is the 32-bit integer right after the four magic bytes. Only these bytes change,
    // so the rest of the file stays a valid model.
    std::memcpy(bytes.data() + 4, &v, 4);
    test::writeAll(dir.file("v.gguf"), bytes);
    EXPECT_EQ(test::errorOf([&] { loadModel(dir.file("v.gguf"), 0, false); }), msg);
  }
  const uint32_t v2 = 2;
  std::memcpy(bytes.data() + 4, &v2, 4);
  test::writeAll(dir.file("v.gguf"), bytes);
  // The patched version 3 layout is also valid as version 2, so this shows that the lower bound of
  // the range is accepted.
  EXPECT_NO_THROW(loadModel(dir.file("v.gguf"), 0, false));
}

TEST(LoadModel, ThreadCountZeroKeepsAPoolOfSeveral) {
  TempDir dir;
  test::writeModel(FixtureModel{}, dir.file("m.gguf"));
  // Three threads are within the pool's limit even on one processor, where it allows four.
  loadModel(dir.file("m.gguf"), 3, false);
  EXPECT_EQ(numThreads(), 3);
  loadModel(dir.file("m.gguf"), 0, false);
  // setThreads(0) would take one thread per processor, so the loader must not pass its zero on
  // when a pool of several already runs.
  EXPECT_EQ(numThreads(), 3);
  // The pool is shared by the whole process, so the count is put back for the tests that run next.
  setThreads(4);
}

}  // namespace
}  // namespace varno::llm
